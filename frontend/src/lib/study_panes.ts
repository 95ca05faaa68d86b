// The choices of the study panes: which installed modules serve each view, pages of long
// lists, the tagged words of a verse, and the Bibles chosen for marking differences.
import type { ChapterVerse, InstalledModule } from './commands/modules';

export const treasury_title = 'Treasury of Scripture Knowledge';
export const topical_short_name = 'nave';
export const treasury_id = 'crosswire-tsk';

export const references_per_page = 12;
export const keys_per_page = 100;
export const occurrences_per_page = 100;

export function commentary_modules(modules: InstalledModule[]): InstalledModule[] {
  return modules.filter(
    (module) =>
      module.metadata.kind === 'commentary' &&
      module.metadata.title !== treasury_title &&
      module.metadata.short_name.toLowerCase() !== 'tsk',
  );
}

export function dictionary_modules(modules: InstalledModule[], topics: boolean): InstalledModule[] {
  return modules.filter((module) => {
    const kind = module.metadata.kind;
    if (!topics) return kind === 'dictionary' || kind === 'lexicon';
    return kind === 'topics' || kind === 'book' || module.key.toLowerCase().includes(topical_short_name);
  });
}

// The chosen module while it is still offered, else the first offered one.
export function shown_module(chosen: string, offered: InstalledModule[]): string {
  return offered.some((module) => module.key === chosen) ? chosen : (offered[0]?.key ?? '');
}

export interface Paged<T> {
  items: T[];
  page: number;
  pages: number;
}

// One page (from 0) of a list; a page beyond the end shows the last.
export function page_of<T>(list: T[], page: number, size: number): Paged<T> {
  const pages = Math.max(1, Math.ceil(list.length / size));
  const shown = Math.min(Math.max(0, page), pages - 1);
  return { items: list.slice(shown * size, (shown + 1) * size), page: shown, pages };
}

// The chapter's records that cover the verse.
export function covering_records(records: ChapterVerse[], verse: number): ChapterVerse[] {
  return records.filter((record) => record.reference.verse <= verse && verse <= Math.max(record.end_verse, record.reference.verse));
}

export interface TaggedWord {
  word: string;
  number: string;
}

// Every tagged word and number in rendered markup, in text order.
export function tagged_words(rendered: ParentNode): TaggedWord[] {
  const words: TaggedWord[] = [];
  for (const element of Array.from(rendered.querySelectorAll<HTMLElement>('[data-strong]')))
    for (const number of (element.dataset.strong ?? '').split(/\s+/).filter(Boolean))
      words.push({ word: element.textContent ?? '', number });
  return words;
}

// The two Bibles whose differences are marked: the user's choices where they still stand.
export function difference_pair(keys: string[], first_choice: string, second_choice: string, current: string): [string, string] {
  const first = keys.includes(first_choice) ? first_choice : keys.includes(current) ? current : (keys[0] ?? '');
  const second =
    keys.includes(second_choice) && second_choice !== first ? second_choice : (keys.find((key) => key !== first) ?? '');
  return [first, second];
}

const known_schemes = new Set(['eng', 'org', 'lxx', 'vul', 'rsc', 'rso']);

export function is_known_scheme(scheme: string): boolean {
  return known_schemes.has(scheme) || scheme.startsWith('vrs:');
}

// The Bible shown in each column: the entry itself when it is an installed Bible, else the
// Bible at the column's position among the installed ones.
export function shown_columns(entries: string[], bibles: string[]): string[] {
  return entries.map((entry, index) =>
    bibles.includes(entry) ? entry : bibles.length > 0 ? bibles[index % bibles.length] : '',
  );
}

// Whether a column needs the notice that numbering correspondence is not known.
export function numbering_unknown(column: InstalledModule | undefined, current: InstalledModule | undefined): boolean {
  if (!column || !current || column.key === current.key) return false;
  const a = column.metadata.versification;
  const b = current.metadata.versification;
  if (!a || !b) return false;
  return !is_known_scheme(a) || !is_known_scheme(b);
}
