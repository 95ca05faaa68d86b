// The personal notes command of the native side, and the note-link opener.
import { invoke } from '../native';
import type { VerseRef } from './modules';

export type NoteKind = 'study' | 'topic' | 'label' | 'journal' | 'bookmark' | 'highlight';

// One personal item. A summary (from "list") has html "" and document null.
export interface NoteItem {
  id: string;
  kind: NoteKind;
  title: string;
  folder: string;
  scheme: string;
  passage: VerseRef | null;
  document: unknown;
  html: string;
  color: string;
  label: string;
  changed: number;
  revision: number;
  deleted: boolean;
}

// One place of a note in the numbering of the Bible being read ("mapped").
export interface MappedNote {
  id: string;
  kind: NoteKind;
  label: string;
  color: string;
  passage: VerseRef;
}

export const notes_action = <T = unknown>(action: string, args: Record<string, unknown> = {}) =>
  invoke<T>('notes_action', { action, args });

export const get_note = (id: string) => notes_action<NoteItem>('get', { id });
export const list_notes = () => notes_action<NoteItem[]>('list');
export const save_note = (item: NoteItem) => notes_action<NoteItem>('save', { item });
export const daily_notes_backup = () => notes_action<null>('daily');
export const import_topic_notes = (path: string) => notes_action<number>('import', { path });
export const mapped_notes = (scheme: string) => notes_action<MappedNote[]>('mapped', { scheme });
export const write_notes_backup = () => notes_action<string>('backup');
export const notes_backups = () => notes_action<string[]>('backups');
export const preview_notes_backup = (path: string) => notes_action<NoteItem[]>('preview', { path });
export const restore_notes_backup = (path: string) => notes_action<string>('restore', { path });
export const matching_notes = (passage: VerseRef, scheme: string, kind: NoteKind) =>
  notes_action<NoteItem[]>('matching', { passage, scheme, kind });
export const set_notes_backup_folder = (folder: string) => notes_action<null>('backup-folder', { folder });
export const notes_backup_location = () => notes_action<string>('backup-location');

export const open_note_link = (url: string) => invoke<null>('open_note_link', { url });
