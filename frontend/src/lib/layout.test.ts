import { describe, expect, test } from 'vitest';
import { classic_panes, column_record, default_place, even_columns, presets, saved_navigator_width, valid_layout, width_class, type LayoutRecord } from './layout';
import { pane_kinds } from './pane_kinds';

const leaf = (views: string[], size: number) => ({ type: 'leaf' as const, data: { views, activeView: views[0], id: views[0] }, size });

const record = (panels: string[], root = { type: 'branch' as const, data: [leaf(['navigator'], 226), leaf(['bible'], 800)], size: 900 }): LayoutRecord => ({
  grid: { root, width: 1026, height: 900, orientation: 'HORIZONTAL' },
  panels: Object.fromEntries(panels.map((id) => [id, { id, contentComponent: 'placeholder', title: id }])),
  activeGroup: 'bible',
});

describe('the layout record', () => {
  test.each([
    ['a whole record', record(['navigator', 'bible']), [], true],
    ['a hidden pane in it', record(['navigator', 'assistant']), ['assistant'], false],
    ['an unknown pane', record(['navigator', 'maps']), [], false],
    ['another content component', { ...record(['bible']), panels: { bible: { id: 'bible', contentComponent: 'react' } } }, [], false],
    ['no panels while panes are shown', record([]), [], false],
    ['no panels when every pane is hidden', record([]), [...pane_kinds], true],
    ['no grid', { panels: {} }, [], false],
    ['panels as a list', { grid: {}, panels: [] }, [], false],
    ['no object', 'Classic', [], false],
  ])('%s is valid: %s', (_name, value, hidden, valid) => expect(valid_layout(value, hidden as string[])).toBe(valid));

  test('the navigator width is the first side-by-side size of its group', () => {
    expect(saved_navigator_width(record(['navigator', 'bible']))).toBe(226);
    // In a vertical root the navigator's own size is a height; inside a row below it counts.
    const vertical = record(['navigator', 'bible'], {
      type: 'branch',
      data: [leaf(['bible'], 400), { type: 'branch', data: [leaf(['notes', 'navigator'], 180), leaf(['bible'], 600)], size: 500 }],
      size: 900,
    } as never);
    vertical.grid.orientation = 'VERTICAL';
    expect(saved_navigator_width(vertical)).toBe(180);
    const only_height = record(['navigator'], { type: 'branch', data: [leaf(['navigator'], 300)], size: 900 } as never);
    only_height.grid.orientation = 'VERTICAL';
    expect(saved_navigator_width(only_height)).toBeNull();
  });
});

describe('the built-in arrangements', () => {
  test.each([
    [1200, 1, 'little'],
    [1360, 1, 'medium'],
    [1600, 1, 'medium'],
    [1840, 1, 'plenty'],
    [2000, 1, 'plenty'],
    [1600, 1.5, 'little'],
    [1440, 0.75, 'plenty'],
  ])('a dock %i wide at scale %s is %s', (width, scale, size) => expect(width_class(width, scale)).toBe(size));

  test('Classic stacks, splits or spreads its study panes by width class', () => {
    const shape = (size: 'little' | 'medium' | 'plenty') =>
      classic_panes(size).panes.map((pane) => `${pane.kind}${pane.reference ? ` ${pane.direction} ${pane.reference}` : ''}`);
    expect(shape('little')).toEqual(['bible', 'commentary right bible', 'dictionary within commentary', 'notes within commentary']);
    expect(classic_panes('little').active).toBe('commentary');
    expect(shape('medium')).toEqual(['bible', 'commentary right bible', 'dictionary below commentary', 'notes within dictionary']);
    expect(classic_panes('medium').active).toBe('notes');
    expect(shape('plenty')).toEqual(['bible', 'commentary right bible', 'dictionary below bible', 'notes below commentary']);
  });

  test('each arrangement lists its panes, and every reference is placed before it is used', () => {
    const kinds = Object.fromEntries(Object.entries(presets).map(([name, preset]) => [name, preset.panes.map((pane) => pane.kind)]));
    expect(kinds).toEqual({
      'Study desk': ['bible', 'resources'],
      Parallel: ['parallel', 'commentary', 'dictionary'],
      Tiled: ['bible', 'commentary', 'topics', 'comparison', 'dictionary', 'notes'],
      'Verse inspector': ['bible', 'inspector'],
      Reading: ['bible'],
      'Deep study': ['bible', 'commentary', 'dictionary', 'references', 'words', 'notes'],
      'Lesson preparation': ['bible', 'notes', 'topics', 'search'],
      Everything: ['bible', 'commentary', 'topics', 'comparison', 'dictionary', 'notes', 'search', 'references', 'words', 'resources', 'inspector'],
    });
    for (const preset of Object.values(presets)) {
      const placed: string[] = [];
      for (const pane of preset.panes) {
        if (pane.reference) expect(placed).toContain(pane.reference);
        placed.push(pane.kind);
      }
    }
  });

  test('sizes follow the dock: the main pane takes 1.7 of 2.7 of what the navigator leaves', () => {
    const sizes = (name: keyof typeof presets, width: number, height: number) => {
      const preset = presets[name];
      const of = (list: typeof preset.before) => list.map((size) => [size.kind, size.width?.(width, height), size.height?.(width, height)]);
      return { navigator: preset.navigator, before: of(preset.before), after: of(preset.after) };
    };
    expect(sizes('Study desk', 1244, 1000)).toEqual({
      navigator: 226,
      before: [['bible', 630, 720]],
      after: [['bible', 1000 * (1.7 / 2.7), undefined]],
    });
    expect(sizes('Parallel', 1065, 1009)).toEqual({
      navigator: 47,
      before: [['parallel', 630, 756.75]],
      after: [['parallel', 1000 * (1.7 / 2.7), 750]],
    });
    expect(sizes('Verse inspector', 1244, 800).after).toEqual([['bible', 1000 * (1.7 / 2.7), undefined]]);
    expect(presets.Tiled.columns && presets.Everything.columns && !presets['Deep study'].columns).toBe(true);
  });

  test('four columns are evened out, split columns by their height; other shapes are left', () => {
    const column = (views: string[][]) => ({ type: 'branch' as const, data: views.map((v) => leaf(v, 100)), size: 50 });
    const tiled = record(['navigator', 'bible'], {
      type: 'branch',
      data: [leaf(['navigator'], 300), column([['bible'], ['comparison']]), column([['commentary'], ['dictionary']]), leaf(['topics'], 90)],
      size: 900,
    } as never);
    const evened = even_columns(tiled, 1579, 909)!;
    const root = evened.grid.root as Extract<typeof evened.grid.root, { type: 'branch' }>;
    expect(root.data.map((node) => node.size)).toEqual([226, 442, 442, 442]);
    expect((root.data[1] as typeof root).data.map((node) => node.size)).toEqual([450, 450]);
    // A narrow dock keeps the smallest sizes.
    const narrow = even_columns(tiled, 400, 100)!.grid.root as typeof root;
    expect([narrow.data[1].size, (narrow.data[1] as typeof root).data[0].size]).toEqual([100, 90]);
    expect(even_columns(record(['navigator', 'bible']), 1500, 900)).toBeNull();
    expect(even_columns(tiled, 0, 900)).toBeNull();
    // The given record is not changed.
    expect((tiled.grid.root as typeof root).data[0].size).toBe(300);
  });

  test.each([
    ['bible', ['dictionary', 'commentary'], { reference: 'dictionary', direction: 'above' }],
    ['bible', ['commentary'], { reference: 'commentary', direction: 'left' }],
    ['bible', ['notes'], { direction: 'right' }],
    ['commentary', ['notes', 'bible'], { reference: 'notes', direction: 'above' }],
    ['dictionary', ['notes'], { reference: 'notes', direction: 'left' }],
    ['notes', ['dictionary'], { reference: 'dictionary', direction: 'right' }],
    ['navigator', ['bible'], { direction: 'left' }],
    ['search', ['bible'], { direction: 'right' }],
  ] as const)('%s comes back next to the first of its neighbours present (%j)', (kind, present, place) =>
    expect(default_place(kind, (other) => (present as readonly string[]).includes(other))).toEqual(place),
  );

  test('the four-column arrangements are built as one record with even columns', () => {
    const record = column_record('Everything', 1579, 909, 1, (kind) => kind.toUpperCase())!;
    const root = record.grid.root as Extract<typeof record.grid.root, { type: 'branch' }>;
    expect(root.data.map((node) => node.size)).toEqual([226, 442, 442, 442]);
    const groups = root.data.slice(1).map((column) => (column as typeof root).data.map((row) => row.type === 'leaf' && [row.data.views, row.data.activeView, row.size]));
    expect(groups).toEqual([
      [[['bible', 'search'], 'search', 450], [['comparison'], 'comparison', 450]],
      [[['commentary', 'references'], 'references', 450], [['dictionary', 'words'], 'words', 450]],
      [[['topics', 'resources'], 'resources', 450], [['notes', 'inspector'], 'inspector', 450]],
    ]);
    expect(Object.keys(record.panels)).toHaveLength(12);
    expect(record.panels.navigator).toEqual({ id: 'navigator', contentComponent: 'placeholder', tabComponent: 'navigator-tab', title: 'NAVIGATOR', minimumHeight: 90, minimumWidth: 45 });
    expect(valid_layout(record, [])).toBe(true);
    expect(Object.keys(column_record('Tiled', 1579, 909, 1, String)!.panels)).toHaveLength(7);
  });
});
