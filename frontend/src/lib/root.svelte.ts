// The page root's state: the window mode, the page's copy of the settings and its save
// chain, the shared session, the display of theme, scale and appearance, the 500 ms state
// loop, zoom keys and this window's side of the notes-close handshake.
import { listen, errorText, type Unlisten } from './native';
import { load_settings, publish_session, save_settings, screen_width, session_state, startup_elapsed, type SettingsRecord } from './commands/settings';
import { notes_close_pending, notes_closed, open_pane, returned_panes } from './commands/shell';
import { SaveChain } from './save_chain';
import { SessionShare, type SharedSession } from './session';
import { apply_appearance, automatic_scale, shown_theme, takes_typing, toggled_theme, zoomed_scale } from './display';
import { navigation, reader } from './stores.svelte';
import { reader_session, refresh_catalogue, restore_reader_session } from './reading.svelte';
import { clean_history } from './history';

export const pane_id = new URLSearchParams(location.search).get('pane');
export const main_window = pane_id === null;
export const window_label = main_window ? 'main' : `pane-${pane_id}`;

export const root_view = $state({
  status: 'Opening workspace…',
  started: false,
  theme: 'light' as 'light' | 'dark',
  strong: 'hover',
  preset: 'Classic',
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
let closing = false;

const settings = () => saver.settings as SettingsRecord;
const status = (text: string) => (root_view.status = text);

export const saver = new SaveChain(
  {
    save: (snapshot, base) => save_settings(snapshot as SettingsRecord, base as SettingsRecord),
    publish: () => share.publish(),
    prepare: (record) => {
      record.reader = reader_session();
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
  const shared = (value.reader ?? {}) as Record<string, any>;
  if (typeof shared.key === 'string') reader.key = shared.key;
  if (Array.isArray(shared.tabs)) reader.tabs = shared.tabs.filter((tab: unknown) => typeof tab === 'string');
  reader.red = shared.red !== false;
  reader.paleo = shared.paleo === true;
  reader.history = clean_history(shared.history);
  reader.comparisons = Array.isArray(shared.comparisons) ? [...shared.comparisons] : ['', ''];
  navigation.book = value.book;
  navigation.chapter = value.chapter;
  navigation.verse = value.verse;
  navigation.showVerses = shared.showVerses === true;
}

export const share = new SessionShare({
  build: shared_session,
  publish: (value) => publish_session(value),
  fetch: () => session_state(),
  adopt: take_session,
});

export const persist_settings = () => saver.persist();
export const persist_settings_soon = () => saver.persist_soon();

export function apply_display(): void {
  const root = document.documentElement;
  const record = settings();
  apply_appearance(root, record.appearance as never);
  root_view.strong = root.getAttribute('data-strong') ?? 'hover';
  const prefers_dark = matchMedia('(prefers-color-scheme: dark)').matches;
  root_view.theme = shown_theme(record.theme, prefers_dark);
  root.setAttribute('data-theme', root_view.theme);
  root.style.fontSize = `${16 * record.scale}px`;
}

export function toggle_theme(): void {
  settings().theme = toggled_theme(document.documentElement.getAttribute('data-theme') ?? 'light');
  apply_display();
  void persist_settings();
}

function on_key(event: KeyboardEvent): void {
  if (!saver.started) return;
  if (!event.ctrlKey || event.altKey || event.metaKey || event.isComposing || event.defaultPrevented) return;
  if (takes_typing(document.activeElement)) return;
  const next = zoomed_scale(settings().scale, event.key);
  if (next === null) return;
  event.preventDefault();
  settings().scale = next;
  settings().scale_manual = true;
  apply_display();
  void persist_settings();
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
  if (main_window) returned_panes().then((panes) => panes.length > 0 && persist_settings(), () => {});
  refresh_catalogue().catch((error) => status(`Could not refresh modules: ${errorText(error)}`));
}

async function close_handshake(): Promise<void> {
  if (closing) return;
  closing = true;
  try {
    await persist_settings();
    await notes_closed();
  } catch (error) {
    closing = false;
    status(`Closing paused: ${errorText(error)}`);
  }
}

async function open_workspace(): Promise<void> {
  try {
    const loaded = await load_settings();
    if (destroyed) return;
    saver.adopt(loaded);
    const record = settings();
    if (record.scale_manual === null || record.scale_manual === undefined) record.scale_manual = record.scale !== 1;
    if (record.scale_manual === false) record.scale = automatic_scale(await screen_width());
    apply_display();
    navigation.order = record.book_order;
    root_view.preset = typeof record.preset === 'string' && record.preset ? record.preset : 'Classic';
    await restore_reader_session(record.reader, persist_settings_soon);
    if (!main_window) await share.adopt();
    loop = setInterval(tick, 500);
    saver.started = true;
    root_view.started = true;
    if (main_window)
      for (const [pane, entry] of Object.entries(record.windows ?? {})) if (entry?.open === true) await open_pane(pane);
    document.documentElement.setAttribute('data-ready', 'true');
    persist_settings_soon();
  } catch (error) {
    status(`Could not open workspace: ${errorText(error)}`);
  }
}

let loop: ReturnType<typeof setInterval> | undefined;

// Starts the page; returns its tear-down.
export function start_root(): () => void {
  destroyed = false;
  const stops: Unlisten[] = [];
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
  document.addEventListener('keydown', on_key);
  document.addEventListener('pointerup', release);
  scheme.addEventListener('change', scheme_changed);
  void open_workspace();
  return () => {
    destroyed = true;
    for (const stop of stops) stop();
    document.removeEventListener('keydown', on_key);
    document.removeEventListener('pointerup', release);
    scheme.removeEventListener('change', scheme_changed);
    saver.cancel_soon();
    clearInterval(loop);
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
