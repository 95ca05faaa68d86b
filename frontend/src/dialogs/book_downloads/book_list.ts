// The pure parts of the book downloads dialog: which loaded entries are shown, the choices of
// its filters, and the texts it builds from an entry or a count.
import type { CatalogEntry } from '../../lib/commands/book_downloads';

export interface BookFilters {
  search: string;
  language: string;
  kind: string;
}

export const no_filters = (): BookFilters => ({ search: '', language: '', kind: '' });

export const start_text = 'Choose a source, then load its book list.';
export const loading_text = 'Loading book list…';
export const downloading_text = 'Downloading…';
export const cancelling_text = 'Cancelling…';
export const empty_list_text = 'No editions with a supported free-use licence were found.';
export const installed_text = 'Book installed. The original file remains in your downloads folder.';
export const links_text =
  'Verse links: Sefaria, Creative Commons Attribution. Links are a separate download; their size is not supplied.';

// The entries of the chosen source that pass the three filters, in the order they came.
export function filter_entries(entries: CatalogEntry[], source: string, filters: BookFilters): CatalogEntry[] {
  const search = filters.search.trim().toLowerCase();
  return entries.filter(
    (entry) =>
      entry.source === source &&
      (filters.language === '' || entry.language === filters.language) &&
      (filters.kind === '' || entry.kind === filters.kind) &&
      entry.name.toLowerCase().includes(search),
  );
}

// The values of one field over the loaded list, sorted and without repeats.
export function choices(entries: CatalogEntry[], field: 'language' | 'kind'): string[] {
  return [...new Set(entries.map((entry) => entry[field]))].sort();
}

// A byte count with the user's digit grouping.
export const grouped = (count: number): string => count.toLocaleString();

export const entry_line = (entry: CatalogEntry): string => [entry.language, entry.kind, entry.source].join(' · ');

export const source_line = (entry: CatalogEntry): string => [entry.source, entry.language, entry.kind].join(' · ');

export function size_line(entry: CatalogEntry): string {
  if (entry.size === null || entry.size === undefined) return entry.size_note;
  return `${grouped(entry.size)} bytes — ${entry.size_note}`;
}

export function listed_text(count: number): string {
  return count === 0 ? empty_list_text : `${count} books or editions. Choose one to see its licence and source.`;
}

export const received_text = (received: number): string => `${grouped(received)} bytes received`;

// Progress messages worth showing as the status: the later, slower steps of an operation.
export const shows_progress_message = (message: string): boolean =>
  message.includes('Converting') || message.includes('Checking');

// The pane that shows an installed module of a kind other than a Bible.
export function installed_pane(kind: string): 'commentary' | 'topics' | 'dictionary' {
  if (kind === 'commentary') return 'commentary';
  return kind === 'topics' || kind === 'book' ? 'topics' : 'dictionary';
}
