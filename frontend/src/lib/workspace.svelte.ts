// The workspace of a window: its dock, the workspace dialog's panel, the Panes menu and the
// modules panel, and `run_command`, which carries out one command of the command table.
import { apply_preset, close_pane, create_dock, has_pane, layout_record, panes_in_dock, restore_layout, show_single_pane, toggle_maximize, toggle_pane, type Dock, type MountPane } from './dock';
import { is_preset_name, type PresetName } from './layout';
import { hidden_kinds, is_pane_kind, type PaneKind } from './pane_kinds';
import { main_window_only, type NamedLayout } from './key_commands';
import { open_pane, return_panes } from './commands/shell';
import { flush_notes } from './notes_store.svelte';
import { errorText } from './native';
import { reader } from './stores.svelte';
import {
  add_comparison,
  close_bible,
  move_bible,
  reader_changed,
  remove_comparison,
  shown_tabs,
  step_history,
  switch_bible,
  toggle_paleo,
  toggle_red,
  toggle_verse_chips,
} from './reading.svelte';
import { undo_last } from './undo.svelte';
import { open_about } from '../dialogs/about/about.svelte';

export type DialogPanel = '' | 'palette' | 'save' | 'shortcuts';

export const workspace_view = $state({
  panel: '' as DialogPanel,
  // Whether the Preferences dialog is open.
  preferences: false,
  panes_menu: false,
  modules_panel: false,
  // Pane kinds in the dock, kept for the menus.
  present: [] as string[],
  // The last preset or layout timing, for the page's own measurement.
  preset_ms: 0,
  // Copies of the settings that the menus and labels show.
  preset: 'Classic',
  named: [] as NamedLayout[],
  shortcuts: {} as Record<string, unknown>,
});

// Takes the settings' preset, named layouts and shortcuts into the view.
export function sync_from_settings(): void {
  if (!host) return;
  workspace_view.preset = preset_name();
  workspace_view.named = named_layouts();
  const shortcuts = settings().shortcuts;
  workspace_view.shortcuts = typeof shortcuts === 'object' && shortcuts !== null && !Array.isArray(shortcuts) ? { ...shortcuts } : {};
}

// What the workspace needs of the page root, given once by it.
export interface WorkspaceHost {
  main_window: boolean;
  settings: () => Record<string, any>;
  persist: () => Promise<void>;
  status: (text: string) => void;
  toggle_theme: () => void;
}

let host: WorkspaceHost | null = null;
let dock: Dock | null = null;

export function current_dock(): Dock | null {
  return dock;
}

export function set_workspace_host(given: WorkspaceHost): void {
  host = given;
}

export function open_dock(element: HTMLElement, mount: MountPane, scale: () => number): Dock {
  dock = create_dock(element, { mount, scale });
  const follow = () => (workspace_view.present = panes_in_dock(dock!));
  dock.api.onDidLayoutChange(follow);
  dock.api.onDidAddPanel(follow);
  dock.api.onDidRemovePanel(follow);
  return dock;
}

export function close_dock(): void {
  dock?.dispose();
  dock = null;
}

// The dock's own keys of the settings, written by the main window's every save.
export function write_layout(settings: Record<string, unknown>): void {
  if (!dock) return;
  settings.layout = layout_record(dock);
  settings.hidden = hidden_kinds(panes_in_dock(dock));
}

export function restore_saved_layout(record: unknown, hidden: unknown): boolean {
  if (!dock) return false;
  const started = performance.now();
  const used = restore_layout(dock, record, Array.isArray(hidden) ? hidden.filter((kind) => typeof kind === 'string') : []);
  workspace_view.preset_ms = performance.now() - started;
  workspace_view.present = panes_in_dock(dock);
  return used;
}

export function open_single_pane(kind: PaneKind): void {
  if (!dock) return;
  show_single_pane(dock, kind);
  workspace_view.present = panes_in_dock(dock);
}

const settings = () => host!.settings();
const save = () => host!.persist();

export function preset_name(): string {
  const preset = settings().preset;
  return typeof preset === 'string' && preset ? preset : 'Classic';
}

export function named_layouts(): NamedLayout[] {
  const named = settings().named;
  return Array.isArray(named) ? named.filter((entry) => typeof entry?.name === 'string') : [];
}

function use_preset(name: PresetName): void {
  if (!dock) return;
  const started = performance.now();
  apply_preset(dock, name);
  // Measured to the arrangement's first layout, which the style read below forces.
  void dock.element.offsetHeight;
  workspace_view.preset_ms = performance.now() - started;
  document.documentElement.setAttribute('data-preset-ms', workspace_view.preset_ms.toFixed(2));
  settings().preset = name;
  sync_from_settings();
  void save();
}

function use_named(index: number): void {
  const entry = named_layouts()[index];
  if (!dock || !entry) return;
  restore_layout(dock, entry.layout, []);
  settings().preset = entry.name;
  sync_from_settings();
  void save();
}

async function detach(): Promise<void> {
  const active = dock?.api.activePanel;
  if (!dock || !host?.main_window || !active || !is_pane_kind(active.id)) return;
  const kind = active.id;
  try {
    await save();
    await flush_notes();
    await open_pane(kind);
    const panel = dock.api.getPanel(kind);
    if (panel) dock.api.removePanel(panel);
    await save();
  } catch (error) {
    host.status(errorText(error));
  }
}

async function put_back(): Promise<void> {
  try {
    const panes = await return_panes();
    for (const kind of Array.isArray(panes) ? panes : []) if (dock && is_pane_kind(kind) && !has_pane(dock, kind)) toggle_pane(dock, kind);
    await save();
  } catch (error) {
    host?.status(errorText(error));
  }
}

// Panes that came back from their windows are shown again at their default places.
export function take_returned(panes: unknown[]): void {
  for (const kind of panes) if (dock && is_pane_kind(kind) && !has_pane(dock, kind)) toggle_pane(dock, kind);
}

export function show_pane(kind: PaneKind): void {
  if (!dock) return;
  if (!has_pane(dock, kind)) toggle_pane(dock, kind);
  dock.api.getPanel(kind)?.api.setActive();
}

function press(label: string): void {
  (document.querySelector(`[aria-label="${label}"]`) as HTMLElement | null)?.click();
}

function step_bible(step: number): void {
  const list = shown_tabs();
  if (list.length === 0) return;
  const index = list.indexOf(reader.key);
  void switch_bible(list[(index + step + list.length) % list.length]);
}

export function focus_go_to(): void {
  const input = document.querySelector('[aria-label="Go to passage"]') as HTMLInputElement | null;
  input?.focus();
  input?.select();
}

export function run_command(id: string): void {
  if (!host) return;
  if (!host.main_window && main_window_only(id)) return;
  if (id.startsWith('pane:')) {
    const kind = id.slice(5);
    if (dock && is_pane_kind(kind)) {
      toggle_pane(dock, kind);
      void save();
    }
    return;
  }
  if (id.startsWith('layout:')) {
    const name = id.slice(7);
    if (is_preset_name(name)) use_preset(name);
    return;
  }
  if (id.startsWith('named:')) {
    use_named(Number(id.slice(6)));
    return;
  }
  switch (id) {
    case 'restore': {
      const preset = preset_name();
      const index = named_layouts().findIndex((entry) => entry.name === preset);
      run_command(index >= 0 ? `named:${index}` : `layout:${preset}`);
      return;
    }
    case 'modules':
      return press('Installed modules');
    case 'open-bible':
      return press('Open Bible');
    case 'close-bible':
      if (reader.key) close_bible(reader.key);
      return;
    case 'next-bible':
      return step_bible(1);
    case 'previous-bible':
      return step_bible(-1);
    case 'move-bible-left':
      if (reader.key) move_bible(reader.key, -1);
      return;
    case 'move-bible-right':
      if (reader.key) move_bible(reader.key, 1);
      return;
    case 'red':
      toggle_red();
      return reader_changed();
    case 'paleo':
      toggle_paleo();
      return reader_changed();
    case 'verse-chips':
      toggle_verse_chips();
      return reader_changed();
    case 'add-comparison':
      add_comparison();
      return reader_changed();
    case 'remove-comparison':
      remove_comparison();
      return reader_changed();
    case 'panes':
      workspace_view.panes_menu = !workspace_view.panes_menu;
      return;
    case 'theme':
      return host.toggle_theme();
    case 'palette':
      workspace_view.panel = 'palette';
      return;
    case 'shortcuts':
      workspace_view.panel = 'shortcuts';
      return;
    case 'save':
      workspace_view.panel = 'save';
      return;
    case 'maximize':
      if (dock) toggle_maximize(dock);
      return;
    case 'detach':
      void detach();
      return;
    case 'return':
      void put_back();
      return;
    case 'reopen':
      if (undo_last()) void save();
      return;
    case 'passage':
    case 'passage-slash':
      return focus_go_to();
    case 'back':
      return step_history(-1);
    case 'forward':
      return step_history(1);
    case 'about':
      return void open_about();
    case 'preferences':
      workspace_view.preferences = !workspace_view.preferences;
      return;
  }
}

export function close_pane_kind(kind: PaneKind): void {
  if (dock) close_pane(dock, kind);
}

