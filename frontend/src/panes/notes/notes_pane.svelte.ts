// The Notes pane's state and operations: which kind and note are shown, the study note that
// follows the current verse, and the backups, restore and import. Every operation flushes the
// open sessions first, so that no choice in the pane can lose typed text.
import { get_note, import_topic_notes, mapped_notes, matching_notes, notes_backups, preview_notes_backup, restore_notes_backup, set_notes_backup_folder, write_notes_backup, type NoteItem, type NoteKind } from '../../lib/commands/notes';
import { errorText } from '../../lib/native';
import { navigation } from '../../lib/stores.svelte';
import { go_to } from '../../lib/reading.svelte';
import { current_scheme, drop_session, flush_notes, forget_sessions, local_date, new_note, note_request, notes, open_session, reload_notes, save_note, sessions } from '../../lib/notes_store.svelte';
import type { NoteSession } from '../../lib/note_session.svelte';
import { noun } from '../../lib/notes_text';

export const separate_text = 'Kept this text as a separate topic note.';
export const restored_text = 'Restored. The previous state is available with Undo restore.';
export const no_match_text = 'This passage has no match in the current Bible.';

export class NotesPaneState {
  kind = $state<NoteKind>('study');
  session = $state<NoteSession | null>(null);
  message = $state('');
  backups = $state<string[]>([]);
  chosen_backup = $state('');
  preview = $state<{ path: string; items: NoteItem[] } | null>(null);
  undo_path = $state('');
  folder = $state('');
  import_path = $state('');
  pinned = $state(false);
  busy = $state(false);
  write = $state(false);
  editor_wanted = $state(false);
  private study_serial = 0;
  private preview_serial = 0;
  private open_serial = 0;

  private fail = (error: unknown) => {
    this.message = errorText(error);
  };

  // Saves what is open; a failure is shown but the pane goes on, because the dirty session
  // stays among the open sessions and keeps its text.
  private async flush(): Promise<void> {
    await flush_notes().catch(this.fail);
  }

  private leave(): void {
    drop_session(this.session);
    this.session = null;
  }

  private show(item: NoteItem): void {
    this.session = open_session(item);
    this.write = false;
    if (item.revision > 0 && ['study', 'topic', 'journal'].includes(item.kind)) this.editor_wanted = true;
  }

  // The study note of the current verse, asked for on the next frame so that a burst of
  // navigation asks once; a newer request or another kind makes a late reply count for nothing.
  follow_verse(): void {
    if (this.kind !== 'study' || this.pinned) return;
    const serial = ++this.study_serial;
    this.busy = true;
    requestAnimationFrame(() => void this.load_study(serial));
  }

  private async load_study(serial: number): Promise<void> {
    try {
      await this.flush();
      if (serial !== this.study_serial) return;
      this.leave();
      const passage = { book: navigation.book, chapter: navigation.chapter, verse: navigation.verse ?? 1, part: '' };
      const scheme = current_scheme();
      const found = await matching_notes(passage, scheme, 'study');
      if (serial !== this.study_serial || this.kind !== 'study') return;
      const same = (item: NoteItem) =>
        item.kind === 'study' && item.scheme === scheme && item.passage?.book === passage.book &&
        item.passage.chapter === passage.chapter && item.passage.verse === passage.verse && item.passage.part === '';
      const unsaved = [...sessions.values()].find((session) => session.dirty && session.item.revision === 0 && same(session.item));
      if (unsaved) this.session = unsaved;
      else this.show(found[0] ?? { ...new_note('study'), scheme, passage });
    } catch (error) {
      if (serial === this.study_serial) this.fail(error);
    } finally {
      if (serial === this.study_serial) this.busy = false;
    }
  }

  async choose_kind(kind: NoteKind): Promise<void> {
    this.open_serial += 1;
    this.message = '';
    this.pinned = false;
    this.kind = kind;
    this.study_serial += 1;
    this.busy = false;
    await this.flush();
    this.leave();
    if (kind === 'study') return this.follow_verse();
    const first = notes.items.find((item) => item.kind === kind && !item.deleted);
    if (first) await this.open_id(first.id);
  }

  // Only the latest choice opens: a slow reply for an earlier one is dropped.
  async open_id(id: string): Promise<void> {
    const serial = ++this.open_serial;
    this.message = '';
    await this.flush();
    if (serial !== this.open_serial) return;
    this.leave();
    if (!id) return;
    try {
      const item = await get_note(id);
      if (serial === this.open_serial) this.show(item);
    } catch (error) {
      this.fail(error);
    }
  }

  async add(): Promise<void> {
    this.open_serial += 1;
    this.message = '';
    await this.flush();
    this.leave();
    const item = new_note(this.kind);
    item.title = this.kind === 'journal' ? local_date() : `New ${noun(this.kind)}`;
    try {
      this.show(await save_note(item));
    } catch (error) {
      this.fail(error);
    }
  }

  async save_now(): Promise<void> {
    try {
      await flush_notes();
    } catch (error) {
      this.fail(error);
    }
  }

  async remove(): Promise<void> {
    const session = this.session;
    if (!session) return;
    session.change({ deleted: true });
    try {
      await session.flush();
      this.leave();
    } catch (error) {
      this.fail(error);
    }
  }

  async keep_separate(): Promise<void> {
    const old = this.session;
    if (!old) return;
    const copy: NoteItem = {
      ...structuredClone($state.snapshot(old.item) as NoteItem),
      id: crypto.randomUUID(),
      kind: 'topic',
      passage: null,
      title: `Recovered ${old.item.title || 'study note'}`,
      revision: 0,
    };
    try {
      const saved = await save_note(copy);
      old.cancel();
      sessions.delete(old.item.id);
      this.pinned = true;
      this.kind = 'topic';
      this.study_serial += 1;
      this.show(saved);
      this.message = separate_text;
    } catch (error) {
      this.fail(error);
    }
  }

  reopen(session: NoteSession): void {
    this.pinned = true;
    this.kind = session.item.kind;
    this.study_serial += 1;
    this.session = session;
  }

  async open_passage(id: string): Promise<void> {
    try {
      const places = await mapped_notes(current_scheme());
      const place = places.find((entry) => entry.id === id);
      if (!place) this.message = no_match_text;
      else go_to({ book: place.passage.book, chapter: place.passage.chapter, verse: place.passage.verse });
    } catch (error) {
      this.fail(error);
    }
  }

  async handle_request(): Promise<void> {
    if (note_request.serial === note_request.handled) return;
    const serial = (note_request.handled = note_request.serial);
    this.study_serial += 1;
    this.open_serial += 1;
    this.busy = false;
    try {
      const item = await get_note(note_request.id);
      if (serial !== note_request.serial) return;
      await this.flush();
      this.leave();
      this.pinned = true;
      this.kind = item.kind;
      this.show(item);
    } catch (error) {
      this.fail(error);
    }
  }

  async refresh_backups(): Promise<void> {
    try {
      this.backups = await notes_backups();
    } catch (error) {
      this.fail(error);
    }
  }

  async use_folder(): Promise<void> {
    try {
      await set_notes_backup_folder(this.folder);
      await this.refresh_backups();
      this.message = 'Backup folder saved.';
    } catch (error) {
      this.fail(error);
    }
  }

  async back_up(): Promise<void> {
    await this.flush();
    try {
      await write_notes_backup();
      await this.refresh_backups();
    } catch (error) {
      this.fail(error);
    }
  }

  async preview_backup(): Promise<void> {
    const path = this.chosen_backup;
    const serial = ++this.preview_serial;
    try {
      const items = await preview_notes_backup(path);
      if (serial === this.preview_serial && path === this.chosen_backup) this.preview = { path, items: items.filter((item) => !item.deleted) };
    } catch (error) {
      this.fail(error);
    }
  }

  // A restore replaces every note, so it waits until nothing typed is left unsaved.
  async restore(path: string): Promise<void> {
    try {
      await flush_notes();
      this.undo_path = await restore_notes_backup(path);
      forget_sessions();
      this.session = null;
      this.preview = null;
      await reload_notes();
      await this.refresh_backups();
      if (this.kind === 'study') {
        this.pinned = false;
        this.follow_verse();
      }
      this.message = restored_text;
    } catch (error) {
      this.fail(error);
    }
  }

  async import_topics(): Promise<void> {
    await this.flush();
    try {
      const count = await import_topic_notes(this.import_path);
      await reload_notes();
      this.message = `Imported ${count} topic notes.`;
    } catch (error) {
      this.fail(error);
    }
  }
}
