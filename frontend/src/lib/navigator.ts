// The navigator's book lists: the canon in sections (English order, or the Hebrew order of the
// first part), each book as the shown Bible has it, missing, or held by another Bible; and
// the filter that narrows them.
import { book_name, is_canonical_book } from './books';
import type { ModuleBook } from './commands/modules';

export interface CanonBook {
  code: string;
  name: string;
  chapters: number;
}

type Section = [title: string, books: string];

// Code and chapter count; names come from the book table.
const counts: Record<string, number> = {
  GEN: 50, EXO: 40, LEV: 27, NUM: 36, DEU: 34, JOS: 24, JDG: 21, RUT: 4, '1SA': 31, '2SA': 24, '1KI': 22, '2KI': 25,
  '1CH': 29, '2CH': 36, EZR: 10, NEH: 13, EST: 10, JOB: 42, PSA: 150, PRO: 31, ECC: 12, SNG: 8, ISA: 66, JER: 52,
  LAM: 5, EZK: 48, DAN: 12, HOS: 14, JOL: 3, AMO: 9, OBA: 1, JON: 4, MIC: 7, NAM: 3, HAB: 3, ZEP: 3, HAG: 2, ZEC: 14,
  MAL: 4, MAT: 28, MRK: 16, LUK: 24, JHN: 21, ACT: 28, ROM: 16, '1CO': 16, '2CO': 13, GAL: 6, EPH: 6, PHP: 4, COL: 4,
  '1TH': 5, '2TH': 3, '1TI': 6, '2TI': 4, TIT: 3, PHM: 1, HEB: 13, JAS: 5, '1PE': 5, '2PE': 3, '1JN': 5, '2JN': 1,
  '3JN': 1, JUD: 1, REV: 22,
};

const english_sections: Section[] = [
  ['Torah', 'GEN EXO LEV NUM DEU'],
  ['History', 'JOS JDG RUT 1SA 2SA 1KI 2KI 1CH 2CH EZR NEH EST'],
  ['Wisdom', 'JOB PSA PRO ECC SNG'],
  ['Major Prophets', 'ISA JER LAM EZK DAN'],
  ['Minor Prophets', 'HOS JOL AMO OBA JON MIC NAM HAB ZEP HAG ZEC MAL'],
];

const hebrew_sections: Section[] = [
  ['Torah', 'GEN EXO LEV NUM DEU'],
  ["Prophets (Nevi'im)", 'JOS JDG 1SA 2SA 1KI 2KI ISA JER EZK HOS JOL AMO OBA JON MIC NAM HAB ZEP HAG ZEC MAL'],
  ['Writings (Ketuvim)', 'PSA PRO JOB SNG RUT LAM ECC EST DAN EZR NEH 1CH 2CH'],
];

const apostolic_sections: Section[] = [
  ['Gospels', 'MAT MRK LUK JHN'],
  ['Acts', 'ACT'],
  ["Paul's Letters", 'ROM 1CO 2CO GAL EPH PHP COL 1TH 2TH 1TI 2TI TIT PHM'],
  ['General Letters', 'HEB JAS 1PE 2PE 1JN 2JN 3JN JUD'],
  ['Foretelling', 'REV'],
];

export const table_chapters = (code: string): number => counts[code] ?? 1;

export interface Holder {
  key: string;
  name: string;
}

export interface NavigatorBook {
  code: string;
  name: string;
  chapters: number;
  missing: boolean;
  holder?: Holder;
}

export interface NavigatorSection {
  title: string;
  books: NavigatorBook[];
}

export interface NavigatorGroup {
  title: string;
  sections: NavigatorSection[];
}

export interface OtherBible {
  key: string;
  name: string;
  books: ModuleBook[];
}

export function navigator_groups(shown: ModuleBook[] | null, order: string, others: OtherBible[]): NavigatorGroup[] {
  const canonical = (sections: Section[]): NavigatorSection[] =>
    sections.map(([title, codes]) => ({
      title,
      books: codes.split(' ').map((code) => {
        const own = shown?.find((book) => book.code === code);
        const holder_bible = !own && shown ? others.find((other) => other.books.some((book) => book.code === code)) : undefined;
        const held = holder_bible?.books.find((book) => book.code === code);
        const entry: NavigatorBook = {
          code,
          name: book_name(code),
          chapters: own?.chapters ?? held?.chapters ?? table_chapters(code),
          missing: shown !== null && !own,
        };
        if (holder_bible) entry.holder = { key: holder_bible.key, name: holder_bible.name };
        return entry;
      }),
    }));
  const extra: NavigatorBook[] = [];
  const seen = new Set<string>();
  const add_extra = (book: ModuleBook) => {
    if (is_canonical_book(book.code) || seen.has(book.code)) return;
    seen.add(book.code);
    extra.push({ code: book.code, name: book.name || book_name(book.code), chapters: book.chapters, missing: false });
  };
  for (const book of shown ?? []) add_extra(book);
  for (const other of others) for (const book of other.books) add_extra(book);
  return [
    { title: 'Tanakh', sections: canonical(order === 'hebrew' ? hebrew_sections : english_sections) },
    { title: 'Apostolic Writings', sections: canonical(apostolic_sections) },
    { title: 'Pre-Canonical Scriptures', sections: extra.length > 0 ? [{ title: '', books: extra }] : [] },
  ];
}

const normal = (text: string) => text.toLowerCase().replace(/[^a-z0-9]/g, '');

export function book_matches(book: { code: string; name: string }, filter: string): boolean {
  const wanted = normal(filter);
  if (wanted === '') return true;
  const name = book.name.toLowerCase();
  if (normal(name).startsWith(wanted) || book.code.toLowerCase().startsWith(wanted)) return true;
  return name.split(/[^a-z0-9]+/).some((word) => word !== '' && word.startsWith(wanted));
}

// The groups narrowed by the filter, without empty sections and groups.
export function filter_groups(groups: NavigatorGroup[], filter: string): NavigatorGroup[] {
  if (normal(filter) === '') return groups;
  return groups
    .map((group) => ({
      title: group.title,
      sections: group.sections
        .map((section) => ({ title: section.title, books: section.books.filter((book) => book_matches(book, filter)) }))
        .filter((section) => section.books.length > 0),
    }))
    .filter((group) => group.sections.length > 0);
}

// The go-to box's completions: book names that start with what was typed, at most six.
export function completions(input: string, shown: ModuleBook[] | null): string[] {
  const typed = input.toLowerCase().replace(/\s+/g, ' ');
  if (typed.trim() === '') return [];
  const names: string[] = [];
  const add = (name: string) => {
    if (!names.includes(name)) names.push(name);
  };
  for (const code of Object.keys(counts)) add(book_name(code));
  for (const book of shown ?? []) add(book.name || book.code);
  return names.filter((name) => name.toLowerCase().startsWith(typed)).slice(0, 6);
}

export function suggestion_text(reference: { book: string; chapter: number; verse: number | null; end_verse: number | null }, name: string): string {
  const verse = reference.verse !== null && reference.verse !== undefined ? `:${reference.verse}` : '';
  const end = reference.end_verse !== null && reference.end_verse !== undefined ? `–${reference.end_verse}` : '';
  return `Go to ${name} ${reference.chapter}${verse}${end}`;
}
