// The page root's state: the window mode, the page's copy of the settings and its save
// chain, the shared session, the display of theme, scale and appearance, the 500 ms state
// loop, zoom keys and this window's side of the notes-close handshake.
import { listen, errorText, type Unlisten } from './native';
import { load_settings, publish_session, save_settings, screen_width, session_state, startup_elapsed, type SettingsRecord } from './commands/settings';
import { notes_close_pending, notes_closed, open_pane, returned_panes } from './commands/shell';
import { command_for_key, focused_element, in_text_field } from './key_commands';
import { escape_key } from './popovers';
import { is_pane_kind } from './pane_kinds';
import { rescale_navigator, type MountPane } from './dock';
import { layout_panes } from './layout';
import {
  close_dock,
  current_dock,
  open_dock,
  open_single_pane,
  restore_saved_layout,
  run_command,
  set_workspace_host,
  sync_from_settings,
  take_returned,
  workspace_view,
  write_layout,
} from './workspace.svelte';
import { SaveChain } from './save_chain';
import { SessionShare, type SharedSession } from './session';
import { apply_appearance, automatic_scale, shown_theme, toggled_theme, zoomed_scale } from './display';
import { untrack } from 'svelte';
import { navigation, reader } from './stores.svelte';
import { adopt_shared_reading, ask_catalogue_early, first_chapter_read, load_chapter, reader_session, refresh_catalogue, restore_reader_session, set_book_order } from './reading.svelte';
import { flush_notes, notes, start_notes } from './notes_store.svelte';
import { hold_study_requests } from './study_requests';
import { about } from '../dialogs/about/about.svelte';

export const pane_id = new URLSearchParams(location.search).get('pane');
export const main_window = pane_id === null;
export const window_label = main_window ? 'main' : `pane-${pane_id}`;

export const root_view = $state({
  status: 'Opening workspace…',
  started: false,
  theme: 'light' as 'light' | 'dark',
  strong: 'hover',
});

const initial: SettingsRecord = {
  theme: 'system',
  scale: 1,
  scale_manual: null,
  width: 1280,
  height: 850,
  maximized: false,
  layout: null,
  hidden: [],
  book_order: 'english',
  reader: null,
};

let destroyed = false;

// How long the page start waits for the first chapter before it builds the workspace anyway.
const first_read_wait_ms = 400;
// How long study requests wait at most for the first drawing of the workspace.
const first_frames_wait_ms = 300;

const settings = () => saver.settings as SettingsRecord;
const status = (text: string) => (root_view.status = text);

export const saver = new SaveChain(
  {
    save: (snapshot, base) => save_settings(snapshot as SettingsRecord, base as SettingsRecord),
    publish: () => share.publish(),
    prepare: (record) => {
      record.reader = reader_session();
      if (main_window) write_layout(record);
    },
    status,
    failure_prefix: main_window ? 'Could not save settings: ' : 'Could not share reading position: ',
  },
  structuredClone(initial),
);

function shared_session(): SharedSession {
  const record = settings();
  return {
    reader: reader_session(),
    book: navigation.book,
    chapter: navigation.chapter,
    verse: navigation.verse,
    theme: record.theme,
    scale: record.scale_manual === true ? record.scale : 1,
    scale_manual: record.scale_manual === true,
    shortcuts: (record.shortcuts as Record<string, unknown>) ?? {},
  };
}

function take_session(value: SharedSession): void {
  const record = settings();
  record.theme = value.theme;
  if (value.scale_manual === true) record.scale = value.scale;
  record.scale_manual = value.scale_manual;
  record.shortcuts = value.shortcuts ?? {};
  apply_display();
  sync_from_settings();
  adopt_shared_reading((value.reader ?? {}) as Record<string, any>, value);
}

export const share = new SessionShare({
  build: shared_session,
  publish: (value) => publish_session(value),
  fetch: () => session_state(),
  adopt: take_session,
});

export const persist_settings = () => saver.persist();

// A settings file operation of the Preferences dialog begins: the page's settings are saved at
// once and later saves are held until it ends, so that no save of this window can write over
// what an import or reset puts in the settings file.
export async function transfer_settings(busy: boolean): Promise<void> {
  if (!busy) {
    saver.suspended = false;
    return;
  }
  saver.cancel_soon();
  await persist_settings();
  saver.suspended = true;
}

// A whole new settings record from an import or reset becomes this window's state and the base
// of its later saves, once any save in progress has ended; the main window also takes its
// layout and hidden panes.
export async function replace_settings(record: Record<string, unknown>): Promise<void> {
  saver.cancel_soon();
  await saver.settled();
  saver.adopt(structuredClone(record));
  const next = settings();
  apply_display();
  set_book_order(next.book_order);
  sync_from_settings();
  if (main_window) restore_saved_layout(next.layout, next.hidden);
  await restore_reader_session(next.reader, persist_settings_soon);
  await refresh_catalogue(true);
}
export const persist_settings_soon = () => saver.persist_soon();

export function apply_display(): void {
  const root = document.documentElement;
  const record = settings();
  apply_appearance(root, record.appearance as never);
  root_view.strong = root.getAttribute('data-strong') ?? 'hover';
  const prefers_dark = matchMedia('(prefers-color-scheme: dark)').matches;
  root_view.theme = shown_theme(record.theme, prefers_dark);
  root.setAttribute('data-theme', root_view.theme);
  const old = parseFloat(root.style.fontSize) / 16 || 1;
  root.style.fontSize = `${16 * record.scale}px`;
  const dock = current_dock();
  if (dock) rescale_navigator(dock, old, record.scale);
}

export function toggle_theme(): void {
  settings().theme = toggled_theme(document.documentElement.getAttribute('data-theme') ?? 'light');
  apply_display();
  void persist_settings();
}

function zoom_key(event: KeyboardEvent): boolean {
  if (!event.ctrlKey || event.altKey || event.metaKey || event.isComposing || event.defaultPrevented) return false;
  if (in_text_field(focused_element())) return false;
  const next = zoomed_scale(settings().scale, event.key);
  if (next === null) return false;
  event.preventDefault();
  settings().scale = next;
  settings().scale_manual = true;
  apply_display();
  void persist_settings();
  return true;
}

function on_key(event: KeyboardEvent): void {
  if (!saver.started || about.open) return;
  if (zoom_key(event)) return;
  // An open dialog takes its own keys; the page's commands wait until it closes.
  if (document.querySelector('dialog[open]')) return;
  const id = command_for_key(event, settings().shortcuts as Record<string, unknown> | undefined, focused_element());
  if (id === null) return;
  event.preventDefault();
  run_command(id);
}

async function check_screen(): Promise<void> {
  if (settings().scale_manual !== false) return;
  try {
    const width = await screen_width();
    if (destroyed || settings().scale_manual !== false) return;
    const scale = automatic_scale(width);
    if (scale !== settings().scale) {
      settings().scale = scale;
      apply_display();
      persist_settings_soon();
    }
  } catch (error) {
    status(errorText(error));
  }
}

function tick(): void {
  void check_screen();
  share.adopt().catch((error) => status(errorText(error)));
  if (main_window)
    returned_panes().then(
      (panes) => {
        if (panes.length === 0) return;
        take_returned(panes);
        void persist_settings();
      },
      () => {},
    );
  refresh_catalogue().catch((error) => status(`Could not refresh modules: ${errorText(error)}`));
}

// The window closes only once every note it holds is saved: a failed save leaves it open.
async function close_handshake(): Promise<void> {
  if (notes.closing) return;
  notes.closing = true;
  try {
    await flush_notes();
    await persist_settings();
    await notes_closed();
  } catch (error) {
    notes.closing = false;
    status(`Closing paused: ${errorText(error)}`);
  }
}

// The Bible pane's title follows the book: outside the canon it shows other books.
export function title_bible_pane(title: string): void {
  const panel = current_dock()?.api.getPanel('bible');
  if (panel && panel.title !== title) panel.api.setTitle(title);
}

// What the workspace opens from is asked for in one round at page start (the settings, the
// monitor's width, the catalogue), so that no reply waits behind the page's first layout.
// The width is used only when the settings leave the scale automatic.
interface EarlyReplies {
  settings: Promise<SettingsRecord>;
  width: Promise<number>;
}

function ask_early(): EarlyReplies {
  const early = { settings: load_settings(), width: screen_width() };
  early.width.catch(() => {});
  ask_catalogue_early();
  return early;
}

// What the page start has settled before its frame is mounted: the settings adopted and
// shown, the reading state restored and its first chapter read (or waited for a while).
interface PreparedStart {
  record: SettingsRecord;
}

let prepared: Promise<PreparedStart> | null = null;
let stop_reading: (() => void) | null = null;

async function prepare_workspace(early: EarlyReplies, load_panes: LoadPanes): Promise<PreparedStart> {
  const loaded = await early.settings;
  saver.adopt(loaded);
  const record = settings();
  if (record.scale_manual === null || record.scale_manual === undefined) record.scale_manual = record.scale !== 1;
  if (record.scale_manual === false) record.scale = automatic_scale(await early.width);
  apply_display();
  set_book_order(record.book_order);
  sync_from_settings();
  // The panes of the workspace to open have their components in while the chapter is read.
  const panes = load_panes(main_window ? layout_panes(record.layout) : [pane_id ?? '']);
  // The reading state and its first chapter come before the workspace: the dock is then
  // built, laid out and drawn once, with the chapter already in the Bible pane. A read that
  // takes long does not hold the workspace back.
  await restore_reader_session(record.reader, persist_settings_soon);
  await Promise.race([first_chapter_read(), new Promise((resolve) => setTimeout(resolve, first_read_wait_ms))]);
  await panes;
  return { record };
}

// Every change of Bible, book, chapter or verse reads the chapter again, from the start of
// the page on, whether its frame is mounted yet or not.
function follow_reading(): () => void {
  return $effect.root(() => {
    $effect(() => {
      if (!reader.started) return;
      void [reader.key, navigation.book, navigation.chapter, navigation.verse];
      untrack(() => void load_chapter());
    });
  });
}

// Fetches the components of the named panes that are not in the page's first script; never
// rejects.
export type LoadPanes = (kinds: string[]) => Promise<void>;

// Starts what the page's frame opens from: the first round of calls, the settings, the
// first chapter and the components of the saved workspace's panes (`load_panes`). The page
// mounts its frame once this settles (it never rejects: a failure is reported when the
// workspace opens), so that the first layout already holds the chapter instead of an empty
// frame laid out and drawn, then laid out again.
export function begin_start(load_panes: LoadPanes = async () => {}): Promise<void> {
  destroyed = false;
  set_workspace_host({
    main_window,
    settings: () => settings(),
    persist: () => persist_settings(),
    status,
    toggle_theme,
  });
  stop_reading ??= follow_reading();
  const start = prepare_workspace(ask_early(), load_panes);
  prepared = start;
  return start.then(
    () => {},
    () => {},
  );
}

async function open_workspace(element: HTMLElement, mount: MountPane, start: Promise<PreparedStart>): Promise<void> {
  try {
    const { record } = await start;
    if (destroyed) return;
    hold_study_requests(first_frames_drawn());
    const dock = open_dock(element, mount, () => settings().scale);
    if (!main_window && is_pane_kind(pane_id)) open_single_pane(pane_id);
    else {
      restore_saved_layout(record.layout, record.hidden);
      document.documentElement.setAttribute('data-layout-ms', workspace_view.preset_ms.toFixed(2));
    }
    if (!main_window) await share.adopt();
    loop = setInterval(tick, 500);
    saver.started = true;
    root_view.started = true;
    if (main_window)
      for (const [pane, entry] of Object.entries(record.windows ?? {})) if (entry?.open === true) await open_pane(pane);
    dock.api.onDidLayoutChange(() => persist_settings_soon());
    dock.api.onDidRemovePanel(() => persist_settings_soon());
    dock.api.onDidActivePanelChange(() => flush_notes().catch((error) => status(errorText(error))));
    document.documentElement.setAttribute('data-ready', 'true');
    persist_settings_soon();
  } catch (error) {
    status(`Could not open workspace: ${errorText(error)}`);
  }
}

let loop: ReturnType<typeof setInterval> | undefined;

// Settled once the page has drawn two frames, or after a while when frames are not drawn
// (a window that is not shown).
function first_frames_drawn(): Promise<void> {
  return new Promise((resolve) => {
    requestAnimationFrame(() => requestAnimationFrame(() => resolve()));
    setTimeout(resolve, first_frames_wait_ms);
  });
}

// Starts the page with its workspace element and the function that mounts a pane's
// component; returns its tear-down.
export function start_root(workspace: HTMLElement, mount: MountPane): () => void {
  if (prepared === null) void begin_start();
  const start = prepared!;
  const stops: Unlisten[] = [start_notes(status)];
  listen('notes-close', () => void close_handshake(), window_label).then(
    (stop) => {
      if (destroyed) return stop();
      stops.push(stop);
      notes_close_pending().then(
        (pending) => pending && void close_handshake(),
        (error) => console.warn(errorText(error)),
      );
    },
    (error) => status(errorText(error)),
  );
  const release = () => {
    saver.cancel_soon();
    void persist_settings();
  };
  const scheme = matchMedia('(prefers-color-scheme: dark)');
  const scheme_changed = () => apply_display();
  document.addEventListener('keydown', escape_key, true);
  document.addEventListener('keydown', on_key);
  document.addEventListener('pointerup', release);
  scheme.addEventListener('change', scheme_changed);
  void open_workspace(workspace, mount, start);
  return () => {
    destroyed = true;
    for (const stop of stops) stop();
    document.removeEventListener('keydown', escape_key, true);
    document.removeEventListener('keydown', on_key);
    document.removeEventListener('pointerup', release);
    scheme.removeEventListener('change', scheme_changed);
    saver.cancel_soon();
    clearInterval(loop);
    close_dock();
    stop_reading?.();
    stop_reading = null;
    prepared = null;
  };
}

let first_chapter_shown = false;

// The first time a chapter is on screen, the time since the program started.
export function note_first_chapter(): void {
  if (first_chapter_shown) return;
  first_chapter_shown = true;
  requestAnimationFrame(() =>
    requestAnimationFrame(() =>
      startup_elapsed().then(
        (elapsed) => document.documentElement.setAttribute('data-first-chapter-ms', String(elapsed)),
        (error) => status(errorText(error)),
      ),
    ),
  );
}
