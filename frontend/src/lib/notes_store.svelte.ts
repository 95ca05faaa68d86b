// The page's notes store: the summaries of every personal item, a version that moves after
// each change, the closing flag of the close handshake, the open note sessions and the editor
// insertions a flush waits for. Panes read it; only this module writes it.
import { SvelteMap } from 'svelte/reactivity';
import { list_notes, notes_action, save_note as save_item, type NoteItem, type NoteKind } from './commands/notes';
import { listen, errorText, type Unlisten } from './native';
import { navigation, reader, module_for } from './stores.svelte';
import { NoteSession } from './note_session.svelte';

export const notes = $state({
  items: [] as NoteItem[],
  version: 0,
  closing: false,
});

// Set by the assistant's answer sources: the Notes pane opens that note.
export const note_request = $state({ id: '', serial: 0, handled: 0 });

export const sessions = new SvelteMap<string, NoteSession>();
const editor_tasks = new Set<Promise<unknown>>();

export async function reload_notes(): Promise<void> {
  const items = await list_notes();
  notes.items = Array.isArray(items) ? items : [];
  notes.version += 1;
}

export async function save_note(item: NoteItem): Promise<NoteItem> {
  const saved = await save_item(item);
  const summary = { ...saved, html: '', document: null };
  notes.items = [...notes.items.filter((other) => other.id !== saved.id), summary];
  notes.version += 1;
  return saved;
}

// Today's date in the user's own time zone, as the journal and the devotionals count days.
export function local_date(now = new Date()): string {
  const two = (value: number) => String(value).padStart(2, '0');
  return `${now.getFullYear()}-${two(now.getMonth() + 1)}-${two(now.getDate())}`;
}

export function current_scheme(): string {
  return module_for(reader.key)?.metadata.versification || 'eng';
}

export function new_note(kind: NoteKind): NoteItem {
  const placed = kind === 'study' || kind === 'bookmark' || kind === 'highlight';
  return {
    id: crypto.randomUUID(),
    kind,
    title: kind === 'journal' ? local_date() : '',
    folder: '',
    scheme: current_scheme(),
    passage: placed ? { book: navigation.book, chapter: navigation.chapter, verse: navigation.verse ?? 1, part: '' } : null,
    document: { type: 'doc', content: [{ type: 'paragraph' }] },
    html: '',
    color: '#ffe08a',
    label: '',
    changed: 0,
    revision: 0,
    deleted: false,
  };
}

const hooks = {
  save: save_note,
  register: (session: NoteSession) => void sessions.set(session.item.id, session),
};

export function open_session(item: NoteItem): NoteSession {
  const existing = sessions.get(item.id);
  if (existing) return existing;
  return new NoteSession(item, hooks);
}

export function drop_session(session: NoteSession | null): void {
  if (session && !session.dirty && sessions.get(session.item.id) === session) {
    session.cancel();
    sessions.delete(session.item.id);
  }
}

export function forget_sessions(): void {
  for (const session of sessions.values()) session.cancel();
  sessions.clear();
}

export function track_editor_task<T>(task: Promise<T>): Promise<T> {
  editor_tasks.add(task);
  const done = () => void editor_tasks.delete(task);
  task.then(done, done);
  return task;
}

// Waits for running insertions, saves every open session and forgets the clean ones. The
// first failure is passed on after all sessions had their try.
export async function flush_notes(): Promise<void> {
  while (editor_tasks.size > 0) await Promise.allSettled([...editor_tasks]);
  const results = await Promise.allSettled([...sessions.values()].map((session) => session.flush()));
  for (const [id, session] of sessions) if (!session.dirty) sessions.delete(id);
  const failed = results.find((result) => result.status === 'rejected');
  if (failed) throw (failed as PromiseRejectedResult).reason;
}

export const unsaved_text = 'A note has unsaved text. Keep this window open and use Save now to retry.';

export function failed_sessions(): NoteSession[] {
  return [...sessions.values()].filter((session) => session.status.startsWith('Saving failed'));
}

// The window's own share of the notes: reload on "notes-changed" from any window, and the
// daily backup 1,500 ms after start and then every minute. Returns the tear-down.
export function start_notes(status: (text: string) => void): () => void {
  let stopped = false;
  let stop_listening: Unlisten | undefined;
  listen('notes-changed', () => reload_notes().catch((error) => status(errorText(error)))).then(
    (stop) => (stopped ? stop() : (stop_listening = stop)),
    (error) => status(errorText(error)),
  );
  const daily = () => notes_action('daily').catch((error) => status(`Notes backup failed: ${errorText(error)}`));
  let interval: ReturnType<typeof setInterval> | undefined;
  const first = setTimeout(() => {
    void daily();
    interval = setInterval(daily, 60000);
  }, 1500);
  reload_notes().catch((error) => status(errorText(error)));
  return () => {
    stopped = true;
    stop_listening?.();
    clearTimeout(first);
    clearInterval(interval);
  };
}
