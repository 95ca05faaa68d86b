// Study documents of a passage: the verse range of the Bible pane's output panel, the
// document it sends to the output overlay, and the small text rules that go with them.
import type { ChapterVerse, VerseRef } from './commands/modules';
import type { OutputFormat, StudyDocument } from './commands/output';
import { reference_label } from './books';
import { markup_text } from './markup';

export const output_event = 'tamsel-output';
export const range_too_large_text = 'The verse range is too large to export.';
// A record may stand for a span of verses; more than this many past its first is refused.
const max_record_span = 1000;

export const output_formats: readonly { value: OutputFormat; label: string }[] = [
  { value: 'pdf', label: 'Portable document (.pdf)' },
  { value: 'txt', label: 'Text (.txt)' },
  { value: 'docx', label: 'Word (.docx)' },
  { value: 'odt', label: 'OpenDocument (.odt)' },
  { value: 'html', label: 'Web page (.html)' },
];

// Sends a document to this window's output overlay.
export function open_output(document: StudyDocument): void {
  window.dispatchEvent(new CustomEvent(output_event, { detail: document }));
}

const last_verse_of = (record: ChapterVerse) => Math.max(record.end_verse, record.reference.verse);

// The chapter's records that touch the range from `first` to `last`.
export function selected_records(records: ChapterVerse[], first: number, last: number): ChapterVerse[] {
  return records.filter((record) => last_verse_of(record) >= first && record.reference.verse <= last);
}

// The records of a passage document: those of the range, where the first verse of the
// chapter also takes the headings of the chapter's opening record (verse 0), which stand above
// it in the chapter (the first acrostic heading of Psalm 119).
export function document_records(records: ChapterVerse[], first: number, last: number): ChapterVerse[] {
  const selected = selected_records(records, first, last);
  const opening = records[0];
  if (selected.length === 0 || opening?.reference.verse !== 0 || selected[0] !== records[1]) return selected;
  return [{ ...selected[0], headings: [...(opening.headings ?? []), ...(selected[0].headings ?? [])] }, ...selected.slice(1)];
}

// The range the panel starts with when it opens.
export function initial_range(records: ChapterVerse[], selected: number | null): { first: number; last: number } {
  const first = selected ?? records[0]?.reference.verse ?? 1;
  const last = selected ?? (records.length > 0 ? records[records.length - 1].end_verse : first);
  return { first, last };
}

// The highest verse number the range inputs accept.
export function range_limit(records: ChapterVerse[]): number {
  return records.length > 0 ? Math.max(...records.map(last_verse_of)) : 1;
}

// Every single verse the records cover, each once, in first-seen order. The first verse of a
// record keeps its part.
export function expand_passage_verses(records: ChapterVerse[]): VerseRef[] {
  const seen = new Set<string>();
  const verses: VerseRef[] = [];
  for (const record of records) {
    const { book, chapter, verse, part } = record.reference;
    if (record.end_verse - verse > max_record_span) throw range_too_large_text;
    for (let number = verse; number <= Math.max(verse, record.end_verse); number += 1) {
      const reference = { book, chapter, verse: number, part: number === verse ? part : '' };
      const key = JSON.stringify([book, chapter, number, reference.part]);
      if (seen.has(key)) continue;
      seen.add(key);
      verses.push(reference);
    }
  }
  return verses;
}

// Of the tags a note may keep (p, div, br, h1 to h4, li, tr, td, span, b, i, strong, em), these
// end a line; every other tag is dropped with its text kept.
const line_tags = new Set(['p', 'div', 'h1', 'h2', 'h3', 'h4', 'li', 'tr']);
// Elements whose content is no text a reader sees; they go with everything inside them.
const dropped_with_content = new Set(['script', 'style', 'template', 'noscript', 'title', 'head']);

// The text of a note's HTML: each br is a line break and each block ends its line;
// attributes play no part. The HTML is parsed into an inert document,
// so nothing in it runs or loads.
export function note_plain_text(html: string): string {
  const parsed = new DOMParser().parseFromString(html, 'text/html');
  let text = '';
  const walk = (node: Node) => {
    if (node.nodeType === Node.TEXT_NODE) {
      text += node.nodeValue ?? '';
      return;
    }
    if (node.nodeType !== Node.ELEMENT_NODE) return;
    const tag = (node as Element).localName;
    if (dropped_with_content.has(tag)) return;
    if (tag === 'br') {
      text += '\n';
      return;
    }
    for (const child of Array.from(node.childNodes)) walk(child);
    if (line_tags.has(tag)) text += '\n';
  };
  for (const child of Array.from(parsed.body.childNodes)) walk(child);
  return text.trim();
}

const two_digits = (value: number) => String(value).padStart(2, '0');

// The suggested file name: the title with every character other than letters, digits,
// blanks, "_" and "-" made "-", cut to 75 characters, then "-" and the date.
export function output_file_name(title: string, date = new Date()): string {
  const name = Array.from(title.replace(/[^\p{L}\p{N} _-]/gu, '-')).slice(0, 75).join('');
  return `${name}-${date.getFullYear()}-${two_digits(date.getMonth() + 1)}-${two_digits(date.getDate())}`;
}

// "John 3:16–18": the title of a passage document.
export function passage_title(book_name: string, chapter: number, first: number, last: number): string {
  return `${book_name} ${chapter}:${first}${last > first ? `–${last}` : ''}`;
}

// The Bible's title row, then for each record a row per heading above it (the acrostic
// headings of a psalm, a section title) and a row of its reference, a line feed and its text.
// Modules keep stray spaces at the ends of verses, which documents would show as ragged
// indents, so each text loses the white space at its ends; the white space inside stays.
export function passage_rows(records: ChapterVerse[], bible_title: string): string[][] {
  const rows = [[bible_title || 'Bible']];
  for (const record of records) {
    for (const heading of record.headings ?? []) {
      const text = markup_text(heading).trim();
      if (text) rows.push([text]);
    }
    const text = markup_text(record.markup).trim();
    // The chapter's opening record is no verse: only its headings are shown.
    if (record.reference.verse === 0 && !text) continue;
    rows.push([`${reference_label(record.reference)}\n${text}`]);
  }
  return rows;
}

export interface NoteItem {
  id: string;
  title?: string;
  html?: string;
  deleted?: boolean;
  [field: string]: unknown;
}

export interface CommentaryEntry {
  start: VerseRef;
  end: VerseRef;
  markup: string;
}

// What a study export asks of the rest of the page; the panel passes the real commands.
export interface StudySources {
  flush_notes: () => Promise<void>;
  notes_action: <T>(action: string, args?: Record<string, unknown>) => Promise<T>;
  study_request: (action: string, key: string, reference: VerseRef, query?: string) => Promise<unknown>;
}

export interface StudyExport {
  title: string;
  records: ChapterVerse[];
  bible_title: string;
  bible_key: string;
  scheme: string;
  include_notes: boolean;
  commentary_key: string;
  commentary_title: string;
}

// The rows of a study export: the passage, then the study notes on it, then the chosen
// commentary's entries, each entry once. Any failed request fails the whole export.
export async function study_document(request: StudyExport, sources: StudySources): Promise<StudyDocument> {
  const rows = passage_rows(request.records, request.bible_title);
  const verses = expand_passage_verses(request.records);
  if (request.include_notes) {
    await sources.flush_notes();
    const items = await sources.notes_action<NoteItem[]>('list');
    const matching = await Promise.all(
      verses.map((passage) => sources.notes_action<NoteItem[]>('matching', { kind: 'study', scheme: request.scheme, passage })),
    );
    const wanted = new Set(matching.flatMap((found) => (found ?? []).map((item) => item.id)));
    for (const item of items ?? []) {
      if (!wanted.has(item.id) || item.deleted) continue;
      const full = await sources.notes_action<NoteItem>('get', { id: item.id });
      rows.push([`Note: ${full.title ?? ''}\n${note_plain_text(full.html ?? '')}`]);
    }
  }
  if (request.commentary_key) {
    rows.push([request.commentary_title || 'Commentary']);
    // Asked in one turn, so the requests travel in one study batch.
    const replies = await Promise.all(
      verses.map((verse) => sources.study_request('commentary', request.commentary_key, verse, request.bible_key)),
    );
    const added = new Set<string>();
    for (const entries of replies as (CommentaryEntry[] | null)[]) {
      for (const entry of entries ?? []) {
        const key = JSON.stringify(entry);
        if (added.has(key)) continue;
        added.add(key);
        rows.push([`${reference_label(entry.start)}\n${note_plain_text(entry.markup)}`]);
      }
    }
  }
  return { title: request.title, rows };
}
