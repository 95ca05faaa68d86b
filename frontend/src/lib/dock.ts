// The dock of a window: a grid of groups, each a stack of tabbed panes, on the docking
// component. This file sets the component up, gives every pane its body (kept aside for undo
// when it is closed), builds the Classic and the other built-in arrangements, restores saved
// layouts, shows, hides and maximises panes, closes them with an undo entry and puts them back.
import { createDockview, type DockviewGroupPanel, type IDockviewPanel } from 'dockview-core';
import type { Dock, MountPane } from './dock_record';
import { content_renderer } from './dock_bodies';
import { navigator_tab_renderer, pane_tab_renderer } from './dock_tabs';
import {
  classic_panes,
  column_record,
  content_component,
  default_place,
  dock_gap,
  least_height,
  least_width,
  navigator_least,
  navigator_tab,
  navigator_width,
  pane_tab,
  presets,
  saved_navigator_width,
  valid_layout,
  width_class,
  type Direction,
  type LayoutRecord,
  type PresetName,
} from './layout';
import { is_pane_kind, pane_title, type PaneKind } from './pane_kinds';
import { scroll_positions } from './scroll';
import { grown_place, side_place, type Box, type NamedBox } from './place';
import { drop_undo, push_undo } from './undo.svelte';
import { start_tab_drag } from './tab_drag';

export type { Dock, MountPane } from './dock_record';

export interface PlaceRecord {
  id: string;
  title: string;
  width: number;
  height: number;
  reference?: string;
  direction: Direction;
  index?: number;
}

export interface DockOptions {
  mount: MountPane;
  scale: () => number;
  // A pane window shows one pane with no minimum size.
  single?: boolean;
}

const box_of = (element: HTMLElement): Box => {
  const rect = element.getBoundingClientRect();
  return { left: rect.left, top: rect.top, right: rect.right, bottom: rect.bottom };
};

export function create_dock(element: HTMLElement, options: DockOptions): Dock {
  const dock = {
    element,
    scale: options.scale,
    bodies: new Map(),
    parking: new Map(),
    parked: new Map(),
    pending: null,
    unmaximized: null,
  } as unknown as Dock;
  dock.api = createDockview(element, {
    theme: { name: 'tamsel', className: 'tamsel-theme', gap: dock_gap },
    disableFloatingGroups: true,
    disableDnd: true,
    singleTabMode: 'default',
    createComponent: ({ id }) => content_renderer(dock, id, options.mount),
    createTabComponent: ({ name }) => (name === navigator_tab ? navigator_tab_renderer(dock) : pane_tab_renderer((kind) => close_pane(dock, kind))),
    defaultTabComponent: pane_tab,
  });
  dock.api.layout(element.clientWidth, element.clientHeight);

  const double_click = (event: MouseEvent) => {
    const target = event.target as Element;
    if (!target.closest('.dv-tab') || target.closest('button')) return;
    toggle_maximize(dock);
  };
  const study_open = (event: Event) => {
    const kind = (event as CustomEvent).detail;
    if (!is_pane_kind(kind)) return;
    if (kind !== 'document' && dock.api.hasMaximizedGroup()) {
      const shown = dock.api.getPanel('document');
      if (shown?.api.isMaximized()) exit_maximized(dock);
    }
    if (!dock.api.getPanel(kind)) toggle_pane(dock, kind);
    dock.api.getPanel(kind)?.api.setActive();
  };
  const review = () => {
    const shown = dock.api.getPanel('document');
    if (shown) maximize(dock, shown);
  };
  const review_close = () => exit_maximized(dock);
  element.addEventListener('dblclick', double_click);
  window.addEventListener('study-open', study_open);
  window.addEventListener('document-review', review);
  window.addEventListener('document-review-close', review_close);
  const stop_drag = start_tab_drag(dock);

  dock.dispose = () => {
    element.removeEventListener('dblclick', double_click);
    window.removeEventListener('study-open', study_open);
    window.removeEventListener('document-review', review);
    window.removeEventListener('document-review-close', review_close);
    stop_drag();
    dock.api.dispose();
    drop_undo();
    for (const parked of dock.parked.values()) parked.release();
    dock.parked.clear();
  };
  return dock;
}

export function has_pane(dock: Dock, kind: string): boolean {
  return !!dock.api.getPanel(kind);
}

export function panes_in_dock(dock: Dock): string[] {
  return dock.api.panels.map((panel) => panel.id);
}

interface AddPosition {
  reference?: string;
  direction: Direction;
  index?: number;
}

// Adds a pane the way every arrangement does: minimum 100 × 90, the navigator with its own
// tab and a narrower minimum.
function add_pane(dock: Dock, kind: PaneKind, position?: AddPosition, initial_width?: number): IDockviewPanel {
  const navigator = kind === 'navigator';
  const scale = dock.scale();
  return dock.api.addPanel({
    id: kind,
    component: content_component,
    title: pane_title(kind),
    tabComponent: navigator ? navigator_tab : undefined,
    minimumWidth: navigator ? navigator_least * scale : least_width,
    minimumHeight: least_height,
    ...(initial_width !== undefined ? { initialWidth: initial_width } : {}),
    ...(position
      ? position.reference
        ? { position: { referencePanel: position.reference, direction: position.direction, index: position.index } }
        : { position: { direction: position.direction as 'left' | 'right' | 'above' | 'below' } }
      : {}),
  });
}

function set_width(panel: IDockviewPanel | undefined, width: number): void {
  if (!panel) return;
  const group = panel.group.api;
  group.setSize({ width });
  const measured = group.width;
  if (measured > 0 && Math.abs(measured - width) > 0.5) group.setSize({ width: width + (width - measured) });
}

function set_height(panel: IDockviewPanel | undefined, height: number): void {
  if (!panel) return;
  const group = panel.group.api;
  group.setSize({ height });
  const measured = group.height;
  if (measured > 0 && Math.abs(measured - height) > 0.5) group.setSize({ height: height + (height - measured) });
}

// Clears the dock for a new arrangement. The bodies of the panes it held are parked while it
// is rebuilt, so that a pane that stays in the new arrangement keeps its component, its state
// and its scroll positions instead of being built again; `settle` releases the rest. The
// components of new bodies are mounted when the arrangement stands: the docking component
// measures the page as each pane is added, and with the panes still empty each measure is
// cheap, where with the chapter already in the Bible pane each one laid out the page again.
function clear(dock: Dock): () => void {
  exit_maximized(dock);
  const kept: string[] = [];
  for (const [kind, body] of dock.bodies) {
    if (dock.parked.has(kind)) continue;
    dock.parking.set(kind, body.element.isConnected ? scroll_positions(body.element) : body.scroll);
    kept.push(kind);
  }
  dock.api.clear();
  for (const kind of kept) dock.parking.delete(kind);
  const pending: (() => void)[] = [];
  dock.pending = pending;
  return () => {
    if (dock.pending === pending) dock.pending = null;
    for (const mount of pending.splice(0)) mount();
    for (const kind of kept) {
      const parked = dock.parked.get(kind);
      if (!parked || dock.bodies.has(kind)) continue;
      dock.parked.delete(kind);
      parked.release();
    }
  };
}

// The starting arrangement, shaped by how much room the dock has.
export function build_classic_layout(dock: Dock, hidden: readonly string[] = []): void {
  const settle = clear(dock);
  const scale = dock.scale();
  const size = width_class(dock.api.width, scale);
  document.documentElement.setAttribute('data-starting-layout', size);
  const { panes, active } = classic_panes(size);
  for (const pane of panes) add_pane(dock, pane.kind, pane.reference ? { reference: pane.reference, direction: pane.direction! } : undefined);
  if (active) dock.api.getPanel(active)?.api.setActive();
  const navigator = add_pane(dock, 'navigator', { direction: 'left' }, navigator_width * scale);
  set_width(navigator, navigator_width * scale);
  set_width(dock.api.getPanel('bible'), Math.max(least_width, (dock.api.width - 244 * scale) / 2));
  for (const kind of hidden) {
    const panel = dock.api.getPanel(kind);
    if (panel) dock.api.removePanel(panel);
  }
  settle();
}

export function apply_preset(dock: Dock, name: PresetName): void {
  if (name === 'Classic') {
    build_classic_layout(dock);
    return;
  }
  const preset = presets[name];
  const settle = clear(dock);
  if (preset.columns) {
    const record = column_record(name as 'Tiled' | 'Everything', dock.api.width, dock.api.height, dock.scale(), pane_title);
    if (record) {
      dock.api.fromJSON(record as never);
      settle();
      return;
    }
  }
  for (const pane of preset.panes) add_pane(dock, pane.kind, pane.reference ? { reference: pane.reference, direction: pane.direction! } : undefined);
  const size_all = (sizes: typeof preset.before) => {
    const { width, height } = dock.api;
    for (const size of sizes) {
      const panel = dock.api.getPanel(size.kind);
      if (size.height) set_height(panel, size.height(width, height));
      if (size.width) set_width(panel, size.width(width, height));
    }
  };
  size_all(preset.before);
  const navigator = add_pane(dock, 'navigator', { direction: 'left' }, preset.navigator);
  set_width(navigator, preset.navigator);
  size_all(preset.after);
  settle();
}

export function layout_record(dock: Dock): LayoutRecord {
  return dock.api.toJSON() as unknown as LayoutRecord;
}

// Rebuilds a saved layout; false when the record could not be used and the Classic
// arrangement stands instead.
export function restore_layout(dock: Dock, record: unknown, hidden: readonly string[] = []): boolean {
  if (valid_layout(record, hidden)) {
    const scale = dock.scale();
    const copy: LayoutRecord = structuredClone(record);
    const navigator = copy.panels.navigator;
    if (navigator && navigator.tabComponent !== navigator_tab) {
      navigator.tabComponent = navigator_tab;
      navigator.minimumWidth = navigator_least * scale;
    }
    const settle = clear(dock);
    try {
      dock.api.fromJSON(copy as never);
      const saved = saved_navigator_width(copy);
      const panel = dock.api.getPanel('navigator');
      if (saved !== null && panel?.api.isVisible && copy.grid.width > 0) {
        set_width(panel, (saved * dock.api.width) / copy.grid.width);
      }
      settle();
      return true;
    } catch {
      // A record the component cannot rebuild falls back to the Classic arrangement.
      settle();
    }
  }
  build_classic_layout(dock, hidden);
  return false;
}

// A pane window: the one pane, with no minimum size.
export function show_single_pane(dock: Dock, kind: PaneKind): void {
  clear(dock)();
  dock.api.addPanel({ id: kind, component: content_component, title: pane_title(kind), tabComponent: kind === 'navigator' ? navigator_tab : undefined });
}

export function toggle_pane(dock: Dock, kind: PaneKind): void {
  if (has_pane(dock, kind)) {
    close_pane(dock, kind);
    return;
  }
  const place = default_place(kind, (other) => has_pane(dock, other));
  const panel = add_pane(dock, kind, place);
  if (kind === 'navigator') set_width(panel, navigator_width * dock.scale());
}

export function toggle_maximize(dock: Dock): void {
  if (dock.api.hasMaximizedGroup()) exit_maximized(dock);
  else if (dock.api.activePanel) maximize(dock, dock.api.activePanel);
}

// The docking component gives the other groups back sizes of its own when a maximised group
// is restored: each hidden group takes its room from its neighbours in turn, down to their
// least widths, so one column comes back wide and the rest narrow. The sizes are written down
// before a group fills the dock and set again once it has given the room back, as long as the
// dock itself kept its size meanwhile (a resized window leaves the component's own sharing).
function maximize(dock: Dock, panel: IDockviewPanel): void {
  if (!dock.api.hasMaximizedGroup()) {
    const groups = dock.api.groups.map((group) => ({ group, width: group.api.width, height: group.api.height }));
    dock.unmaximized = { width: dock.api.width, height: dock.api.height, groups };
  }
  dock.api.maximizeGroup(panel);
}

function exit_maximized(dock: Dock): void {
  const sizes = dock.unmaximized;
  dock.unmaximized = null;
  if (!dock.api.hasMaximizedGroup()) return;
  dock.api.exitMaximizedGroup();
  if (!sizes || sizes.width !== dock.api.width || sizes.height !== dock.api.height) return;
  const present = new Set(dock.api.groups);
  const kept = sizes.groups.filter(({ group }) => present.has(group));
  if (kept.length !== present.size) return;
  // Each setting moves the edge after its group, so going once from the first group to the
  // last puts every edge back; a second pass settles edges that a nested row moved.
  for (let pass = 0; pass < 2; pass += 1) {
    for (const { group, width, height } of kept) {
      set_width(group.activePanel, width);
      set_height(group.activePanel, height);
    }
  }
}

const named_groups = (groups: DockviewGroupPanel[]): NamedBox[] =>
  groups.filter((group) => group.activePanel).map((group) => ({ id: group.activePanel!.id, box: box_of(group.element) }));

// Closes a pane with an undo entry: its body is parked and the place where it stood kept.
export function close_pane(dock: Dock, kind: PaneKind): void {
  const panel = dock.api.getPanel(kind);
  if (!panel) return;
  const group = panel.group;
  const title = panel.title ?? pane_title(kind);
  const old_box = box_of(group.element);
  let place: PlaceRecord | null = null;
  const base = { id: kind, title, width: group.api.width, height: group.api.height };
  if (group.panels.length > 1) {
    const other = group.panels.find((candidate) => candidate !== panel)!;
    place = { ...base, reference: other.id, direction: 'within', index: group.panels.indexOf(panel) };
  } else {
    const side = side_place(old_box, named_groups(dock.api.groups.filter((other) => other !== group)));
    if (side) place = { ...base, ...side };
  }
  const body = dock.bodies.get(kind);
  if (body) dock.parking.set(kind, body.element.isConnected ? scroll_positions(body.element) : body.scroll);
  const before = place && place.direction !== 'within' ? named_groups(dock.api.groups.filter((other) => other !== group)) : [];
  dock.api.removePanel(panel);
  if (place && place.direction !== 'within') {
    const grown = grown_place(old_box, before, named_groups(dock.api.groups));
    if (grown) place = { ...place, ...grown };
  }
  dock.parking.delete(kind);
  const restore_at: PlaceRecord = place ?? { id: kind, title: pane_title(kind), direction: 'right', width: 0, height: 0 };
  push_undo({
    key: `pane:${kind}`,
    label: `${title} tab closed`,
    restore: () => restore_pane(dock, restore_at),
    drop: () => {
      const parked = dock.parked.get(kind);
      if (parked) {
        dock.parked.delete(kind);
        parked.release();
      }
    },
  });
}

export function restore_pane(dock: Dock, place: PlaceRecord): void {
  const kind = place.id as PaneKind;
  const present = dock.api.getPanel(kind);
  if (present) {
    present.api.setActive();
    return;
  }
  if (place.reference && !has_pane(dock, place.reference)) {
    toggle_pane(dock, kind);
    dock.api.getPanel(kind)?.api.setActive();
    return;
  }
  const panel = add_pane(dock, kind, { reference: place.reference, direction: place.direction, index: place.index });
  if (place.direction !== 'within' && place.width !== 0 && place.height !== 0) {
    const sideways = place.direction === 'left' || place.direction === 'right';
    const first = sideways ? () => set_width(panel, place.width) : () => set_height(panel, place.height);
    const second = sideways
      ? () => Math.abs(panel.group.api.height - place.height) > 0.5 && set_height(panel, place.height)
      : () => Math.abs(panel.group.api.width - place.width) > 0.5 && set_width(panel, place.width);
    first();
    second();
  }
  panel.api.setActive();
}

// After the page's scale changed from `old`, the navigator keeps its width in rem.
export function rescale_navigator(dock: Dock, old: number, scale: number): void {
  const panel = dock.api.getPanel('navigator');
  if (!panel || old === scale) return;
  const width = (panel.group.api.width * scale) / old;
  panel.group.api.setConstraints({ minimumWidth: navigator_least * scale });
  set_width(panel, width);
}
