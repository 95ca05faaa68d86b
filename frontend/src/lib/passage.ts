// Verses as text for the clipboard, in the user's copy format.
import type { ChapterVerse } from './commands/modules';
import type { CopyFormat } from './stores.svelte';
import { markup_text } from './markup';

// "16", "3–5", "7b": the number shown before a verse record.
export function verse_number_text(record: ChapterVerse): string {
  const { verse, part } = record.reference;
  return `${verse}${part}${record.end_verse > verse ? `–${record.end_verse}` : ''}`;
}

export function format_passage(records: ChapterVerse[], book_name: string, bible_title: string, format: CopyFormat): string {
  if (records.length === 0) return '';
  const first = records[0];
  const last = records[records.length - 1];
  const { chapter, verse, part } = first.reference;
  const reference =
    verse === 0
      ? `${book_name} ${chapter}`
      : `${book_name} ${chapter}:${verse}${part}${last.end_verse > verse ? `–${last.end_verse}` : ''}`;
  const body = records
    .map((record) => {
      const number = format.numbers && record.reference.verse > 0 ? `${verse_number_text(record)} ` : '';
      return number + markup_text(record.markup);
    })
    .join('\n');
  const label = [format.reference === 'none' ? '' : reference, format.bible ? bible_title : '']
    .filter((part) => part !== '')
    .join(' — ');
  if (label === '') return body;
  return format.reference === 'before' ? `${label}\n${body}` : `${body}\n${label}`;
}
