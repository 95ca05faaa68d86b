// @vitest-environment jsdom
import { afterEach, beforeAll, describe, expect, test } from 'vitest';
import { apply_preset, close_pane, create_dock, layout_record, restore_layout, toggle_pane, type Dock } from './dock';
import { undo_last } from './undo.svelte';

beforeAll(() => {
  // The docking component watches its element's size; the test page has no layout.
  globalThis.ResizeObserver ??= class {
    observe() {}
    unobserve() {}
    disconnect() {}
  } as never;
  globalThis.requestAnimationFrame ??= ((callback: FrameRequestCallback) => setTimeout(() => callback(0), 0)) as never;
});

let dock: Dock | null = null;
const mounted: string[] = [];
const released: string[] = [];
const panels_at_mount: number[] = [];

function make_dock(): Dock {
  const element = document.createElement('div');
  document.body.append(element);
  dock = create_dock(element, {
    scale: () => 1,
    mount: (kind, target) => {
      mounted.push(kind);
      panels_at_mount.push(dock!.api.panels.length);
      target.textContent = `${kind} body`;
      return () => released.push(kind);
    },
  });
  return dock;
}

afterEach(() => {
  dock?.dispose();
  dock = null;
  mounted.length = 0;
  released.length = 0;
  panels_at_mount.length = 0;
});

describe('the dock', () => {
  test('its layout record keeps the component’s field names and rebuilds the same layout', () => {
    const shown = make_dock();
    apply_preset(shown, 'Deep study');
    const record = layout_record(shown);
    expect(Object.keys(record).sort()).toEqual(['activeGroup', 'grid', 'panels']);
    expect(Object.keys(record.grid).sort()).toEqual(['height', 'orientation', 'root', 'width']);
    expect(record.grid.root.type).toBe('branch');
    expect(Object.keys(record.panels).sort()).toEqual(['bible', 'commentary', 'dictionary', 'navigator', 'notes', 'references', 'words']);
    expect(record.panels.navigator).toMatchObject({ id: 'navigator', contentComponent: 'placeholder', tabComponent: 'navigator-tab', title: 'Scripture' });
    expect(record.panels.bible).toMatchObject({ id: 'bible', contentComponent: 'placeholder', title: 'Bible', minimumWidth: 100, minimumHeight: 90 });
    const groups: { views: string[]; activeView: string; id: string }[] = [];
    const walk = (node: typeof record.grid.root): void => {
      if (node.type === 'leaf') groups.push(node.data as never);
      else node.data.forEach(walk);
    };
    walk(record.grid.root);
    expect(groups.map((group) => group.views)).toContainEqual(['dictionary', 'words']);
    expect(Object.keys(groups[0]).sort()).toEqual(['activeView', 'id', 'views']);

    const text = JSON.stringify(record);
    expect(restore_layout(shown, JSON.parse(text), [])).toBe(true);
    expect(layout_record(shown)).toEqual(JSON.parse(text));
  });

  test('a refused record gives the Classic arrangement without the hidden panes', () => {
    const shown = make_dock();
    apply_preset(shown, 'Everything');
    const record = layout_record(shown);
    expect(restore_layout(shown, record, ['search'])).toBe(false);
    expect(Object.keys(layout_record(shown).panels).sort()).toEqual(['bible', 'commentary', 'dictionary', 'navigator', 'notes']);
    expect(restore_layout(shown, { ...record, panels: { ...record.panels, maps: {} } }, [])).toBe(false);
  });

  test('an arrangement mounts its new bodies once it stands; a pane it drops is never mounted', () => {
    const shown = make_dock();
    expect(restore_layout(shown, null, ['commentary'])).toBe(false);
    const built = layout_record(shown);
    expect(Object.keys(built.panels)).not.toContain('commentary');
    expect(mounted.sort()).toEqual(Object.keys(built.panels).sort());
    expect(panels_at_mount.every((count) => count === Object.keys(built.panels).length)).toBe(true);
    expect(released).toEqual([]);
    // A pane added on its own, outside an arrangement, is mounted at once.
    mounted.length = 0;
    toggle_pane(shown, 'commentary');
    expect(mounted).toEqual(['commentary']);
  });

  test('a closed pane keeps its body for undo, which brings back the same body', () => {
    const shown = make_dock();
    apply_preset(shown, 'Lesson preparation');
    const body = shown.bodies.get('notes')!.element;
    mounted.length = 0;
    close_pane(shown, 'notes');
    expect(shown.api.getPanel('notes')).toBeUndefined();
    expect(released).not.toContain('notes');
    expect(undo_last()).toBe(true);
    expect(shown.api.getPanel('notes')).toBeDefined();
    expect(mounted).toEqual([]);
    expect(shown.bodies.get('notes')!.element).toBe(body);
    // A pane closed within its group comes back at its tab position.
    close_pane(shown, 'search');
    expect(undo_last()).toBe(true);
    expect(shown.api.getPanel('search')!.group.panels.map((panel) => panel.id)).toEqual(['topics', 'search']);
  });
});
