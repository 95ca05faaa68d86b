// The words the Notes pane uses for personal items and backups.
import type { NoteItem, NoteKind } from './commands/notes';

export const note_kinds: [NoteKind, string][] = [
  ['study', 'Study notes'],
  ['topic', 'Topic notes'],
  ['journal', 'Journal'],
  ['bookmark', 'Bookmark'],
  ['highlight', 'Highlight'],
  ['label', 'Highlight labels'],
];

const nouns: Record<string, string> = {
  study: 'note',
  topic: 'topic note',
  journal: 'journal entry',
  bookmark: 'bookmark',
  highlight: 'highlight',
  label: 'label',
};

export const noun = (kind: string): string => nouns[kind] ?? 'note';

// An entry of the item list: its folder (when set), then its title, else its id.
export function item_label(item: NoteItem): string {
  const name = item.title || item.id;
  return item.folder ? `${item.folder} / ${name}` : name;
}

export function place_label(passage: { book: string; chapter: number; verse: number }): string {
  return `${passage.book} ${passage.chapter}:${passage.verse}`;
}

export function scheme_label(scheme: string): string {
  return scheme.startsWith('vrs:') ? 'Source verse numbering' : scheme;
}

// A backup file is named by the instant it was written, in Unix milliseconds, after the first
// "-" of its name; the list shows that instant in local time.
export function backup_label(path: string, format = (date: Date) => date.toLocaleString()): string {
  const name = path.split(/[\\/]/).pop() ?? path;
  const digits = /^\d+/.exec(name.slice(name.indexOf('-') + 1))?.[0];
  const when = name.includes('-') && digits ? format(new Date(Number(digits))) : name;
  return `${when} · ${path.includes('before-restore') ? 'Before restore' : 'Backup'}`;
}

export function preview_line(item: NoteItem): string {
  return `${noun(item.kind)}: ${item.title || item.passage?.book || 'Study note'}`;
}

export function recover_label(item: NoteItem): string {
  return `Recover unsaved ${item.title || item.passage?.book || noun(item.kind)}`;
}
