// The layout rules of the dock that need no dock: the saved layout record and its check, the
// nine built-in arrangements as tables, the width classes of the Classic arrangement, the
// navigator's saved width and the default place of each pane kind. The dock (dock.ts) carries
// these out on the docking component.
import { is_pane_kind, pane_kinds, type PaneKind } from './pane_kinds';

// The layout record is the docking component's serialised form; its field names are stored
// in settings files, so they are fixed here as the component writes them.
export interface LayoutGroup {
  views: string[];
  activeView?: string;
  id: string;
  locked?: unknown;
  hideHeader?: boolean;
}

export type LayoutNode =
  | { type: 'branch'; data: LayoutNode[]; size: number; visible?: boolean }
  | { type: 'leaf'; data: LayoutGroup; size: number; visible?: boolean };

export interface LayoutPanel {
  id: string;
  contentComponent?: string;
  tabComponent?: string;
  params?: unknown;
  title?: string;
  renderer?: string;
  minimumHeight?: number;
  maximumHeight?: number;
  minimumWidth?: number;
  maximumWidth?: number;
}

export interface LayoutRecord {
  grid: {
    root: LayoutNode;
    width: number;
    height: number;
    orientation: 'HORIZONTAL' | 'VERTICAL';
    maximizedNode?: { location: number[] };
  };
  panels: Record<string, LayoutPanel>;
  activeGroup?: string;
}

export const content_component = 'placeholder';
export const navigator_tab = 'navigator-tab';
export const pane_tab = 'pane-tab';

// Smallest pane, and the navigator's widths (each × scale where the text says so).
export const least_width = 100;
export const least_height = 90;
export const navigator_least = 45;
export const navigator_width = 226;
// The navigator counts as folded below this width (× scale).
export const navigator_folded_below = 80;
// Space between groups.
export const dock_gap = 9;

const is_object = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value);

// True when a saved record can be given to the dock: a grid, and panels that are all known
// pane kinds, none of them hidden, each shown by our content component.
export function valid_layout(record: unknown, hidden: readonly string[] = []): record is LayoutRecord {
  if (!is_object(record) || !is_object(record.grid) || !is_object(record.panels)) return false;
  const kinds = Object.keys(record.panels);
  for (const kind of kinds) if (!is_pane_kind(kind) || hidden.includes(kind)) return false;
  if (kinds.length === 0 && !pane_kinds.every((kind) => hidden.includes(kind))) return false;
  return kinds.every((kind) => {
    const panel = (record.panels as Record<string, unknown>)[kind];
    return is_object(panel) && panel.contentComponent === content_component;
  });
}

// The panes a saved layout record names, whatever else it holds; none for a record that is
// not one.
export function layout_panes(record: unknown): string[] {
  return is_object(record) && is_object(record.panels) ? Object.keys(record.panels) : [];
}

// The navigator's width as saved: the first group holding it whose size runs across its
// parent (side by side), walking the grid from the root.
export function saved_navigator_width(record: LayoutRecord): number | null {
  const walk = (node: LayoutNode, across: boolean): number | null => {
    if (node.type === 'leaf') return across && node.data.views.includes('navigator') ? node.size : null;
    for (const child of node.data) {
      const found = walk(child, !across);
      if (found !== null) return found;
    }
    return null;
  };
  const root = record.grid.root;
  if (!root || root.type !== 'branch') return null;
  // The root's children lie side by side when the root runs horizontally.
  const across = record.grid.orientation === 'HORIZONTAL';
  for (const child of root.data) {
    const found = walk(child, across);
    if (found !== null) return found;
  }
  return null;
}

export type WidthClass = 'little' | 'medium' | 'plenty';

// The Classic arrangement's width class, by the dock's width in rem.
export function width_class(width: number, scale: number): WidthClass {
  const rem = width / (16 * scale);
  return rem < 85 ? 'little' : rem < 115 ? 'medium' : 'plenty';
}

export type Direction = 'right' | 'left' | 'above' | 'below' | 'within';

export interface PlacedPane {
  kind: PaneKind;
  reference?: PaneKind;
  direction?: Direction;
}

// The Classic arrangement's panes for a width class, before the navigator joins at the left;
// `active` is the pane shown on top of its group afterwards.
export function classic_panes(size: WidthClass): { panes: PlacedPane[]; active?: PaneKind } {
  const start: PlacedPane[] = [{ kind: 'bible' }, { kind: 'commentary', reference: 'bible', direction: 'right' }];
  if (size === 'little')
    return {
      panes: [...start, { kind: 'dictionary', reference: 'commentary', direction: 'within' }, { kind: 'notes', reference: 'commentary', direction: 'within' }],
      active: 'commentary',
    };
  if (size === 'medium')
    return {
      panes: [...start, { kind: 'dictionary', reference: 'commentary', direction: 'below' }, { kind: 'notes', reference: 'dictionary', direction: 'within' }],
      active: 'notes',
    };
  return {
    panes: [...start, { kind: 'dictionary', reference: 'bible', direction: 'below' }, { kind: 'notes', reference: 'commentary', direction: 'below' }],
  };
}

export const preset_names = [
  'Classic',
  'Study desk',
  'Parallel',
  'Tiled',
  'Verse inspector',
  'Reading',
  'Deep study',
  'Lesson preparation',
  'Everything',
] as const;

export type PresetName = (typeof preset_names)[number];

export function is_preset_name(name: string): name is PresetName {
  return (preset_names as readonly string[]).includes(name);
}

// A size given to a pane: width and height as functions of the dock's width and height.
export interface PaneSize {
  kind: PaneKind;
  width?: (width: number, height: number) => number;
  height?: (width: number, height: number) => number;
}

export interface Preset {
  panes: PlacedPane[];
  // Sizes set before the navigator joins, and after it.
  before: PaneSize[];
  after: PaneSize[];
  navigator: number;
  // The four-column arrangements are evened out once built.
  columns: boolean;
}

const right = (kind: PaneKind, reference: PaneKind): PlacedPane => ({ kind, reference, direction: 'right' });
const below = (kind: PaneKind, reference: PaneKind): PlacedPane => ({ kind, reference, direction: 'below' });
const within = (kind: PaneKind, reference: PaneKind): PlacedPane => ({ kind, reference, direction: 'within' });

// What the navigator and the gaps leave of the dock's width.
const rest = (width: number) => width - 244;
const wide_share = (space: number) => (space * 1.7) / 2.7;

const tiled: PlacedPane[] = [
  { kind: 'bible' },
  right('commentary', 'bible'),
  right('topics', 'commentary'),
  below('comparison', 'bible'),
  below('dictionary', 'commentary'),
  below('notes', 'topics'),
];

// The built-in arrangements other than Classic (which depends on the width class).
export const presets: Record<Exclude<PresetName, 'Classic'>, Preset> = {
  'Study desk': {
    panes: [{ kind: 'bible' }, right('resources', 'bible')],
    before: [{ kind: 'bible', height: (_w, h) => 0.72 * h, width: (w) => rest(w) * 0.63 }],
    after: [{ kind: 'bible', width: (w) => wide_share(rest(w)) }],
    navigator: 226,
    columns: false,
  },
  Parallel: {
    panes: [{ kind: 'parallel' }, right('commentary', 'parallel'), below('dictionary', 'parallel')],
    before: [{ kind: 'parallel', height: (_w, h) => 0.75 * h, width: (w) => (w - 65) * 0.63 }],
    after: [{ kind: 'parallel', width: (w) => wide_share(w - 65), height: (_w, h) => (h - 9) * 0.75 }],
    navigator: 47,
    columns: false,
  },
  Tiled: { panes: tiled, before: [], after: [], navigator: 226, columns: true },
  'Verse inspector': {
    panes: [{ kind: 'bible' }, right('inspector', 'bible')],
    before: [{ kind: 'bible', width: (w) => rest(w) * 0.63 }],
    after: [{ kind: 'bible', width: (w) => wide_share(rest(w)) }],
    navigator: 226,
    columns: false,
  },
  Reading: { panes: [{ kind: 'bible' }], before: [], after: [], navigator: 226, columns: false },
  'Deep study': {
    panes: [
      { kind: 'bible' },
      right('commentary', 'bible'),
      below('dictionary', 'bible'),
      below('references', 'commentary'),
      within('words', 'dictionary'),
      within('notes', 'references'),
    ],
    before: [],
    after: [],
    navigator: 226,
    columns: false,
  },
  'Lesson preparation': {
    panes: [{ kind: 'bible' }, right('notes', 'bible'), below('topics', 'bible'), within('search', 'topics')],
    before: [],
    after: [],
    navigator: 226,
    columns: false,
  },
  Everything: {
    panes: [
      ...tiled,
      within('search', 'bible'),
      within('references', 'commentary'),
      within('words', 'dictionary'),
      within('resources', 'topics'),
      within('inspector', 'notes'),
    ],
    before: [],
    after: [],
    navigator: 226,
    columns: true,
  },
};

// Evens out a four-column record (navigator and three columns): the navigator 226 wide, the
// columns sharing the rest, and each split column's groups sharing its height. Null when the
// record has not exactly four columns or the dock has no width.
export function even_columns(record: LayoutRecord, width: number, height: number): LayoutRecord | null {
  const root = record.grid.root;
  if (width <= 0 || root.type !== 'branch' || root.data.length !== 4) return null;
  const copy: LayoutRecord = structuredClone(record);
  const columns = (copy.grid.root as Extract<LayoutNode, { type: 'branch' }>).data;
  const column_width = Math.max(least_width, (width - 226 - 27) / 3);
  const row_height = Math.max(least_height, (height - 9) / 2);
  columns.forEach((column, index) => {
    column.size = index === 0 ? 226 : column_width;
    if (index > 0 && column.type === 'branch') for (const row of column.data) row.size = row_height;
  });
  return copy;
}

// Where a pane kind goes when it is shown again: next to the first of its neighbours that is
// in the dock, else at an edge of the dock.
export const default_places: Partial<Record<PaneKind, [PaneKind, Direction][]>> = {
  bible: [
    ['dictionary', 'above'],
    ['commentary', 'left'],
  ],
  commentary: [
    ['notes', 'above'],
    ['bible', 'right'],
  ],
  dictionary: [
    ['bible', 'below'],
    ['notes', 'left'],
  ],
  notes: [
    ['commentary', 'below'],
    ['dictionary', 'right'],
  ],
};

export function default_place(kind: PaneKind, present: (kind: PaneKind) => boolean): { reference?: PaneKind; direction: Direction } {
  for (const [reference, direction] of default_places[kind] ?? []) if (present(reference)) return { reference, direction };
  return { direction: kind === 'navigator' ? 'left' : 'right' };
}

// The four-column arrangements as their record: the navigator, then three columns of two
// groups each, the pane added last on top of each group. Building the record at once lands
// on what adding the panes one by one and evening the columns gives, for a fraction of the
// work.
export const column_groups: Record<'Tiled' | 'Everything', PaneKind[][][]> = {
  Tiled: [
    [['bible'], ['comparison']],
    [['commentary'], ['dictionary']],
    [['topics'], ['notes']],
  ],
  Everything: [
    [['bible', 'search'], ['comparison']],
    [['commentary', 'references'], ['dictionary', 'words']],
    [['topics', 'resources'], ['notes', 'inspector']],
  ],
};

export function column_record(name: 'Tiled' | 'Everything', width: number, height: number, scale: number, title: (kind: PaneKind) => string): LayoutRecord | null {
  let next_id = 0;
  const group = (views: PaneKind[], size: number): LayoutNode => ({
    type: 'leaf',
    data: { views, activeView: views.at(-1), id: String((next_id += 1)) },
    size,
  });
  const navigator = group(['navigator'], 226);
  const columns: LayoutNode[] = column_groups[name].map((rows) => ({ type: 'branch', data: rows.map((views) => group(views, 1)), size: 1 }));
  const panels: Record<string, LayoutPanel> = {};
  for (const kind of [...column_groups[name].flat(2), 'navigator' as const])
    panels[kind] = {
      id: kind,
      contentComponent: content_component,
      ...(kind === 'navigator' ? { tabComponent: navigator_tab } : {}),
      title: title(kind),
      minimumHeight: least_height,
      minimumWidth: kind === 'navigator' ? navigator_least * scale : least_width,
    };
  const record: LayoutRecord = {
    grid: { root: { type: 'branch', data: [navigator, ...columns], size: height }, width, height, orientation: 'HORIZONTAL' },
    panels,
    activeGroup: (navigator.data as LayoutGroup).id,
  };
  return even_columns(record, width, height);
}
