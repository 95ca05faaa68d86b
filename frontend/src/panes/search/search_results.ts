// The arithmetic and texts of the search pane: results per page, pages running across the
// concatenated results of several modules, the search history, the export lines, which
// modules can be searched and the hits grouped by book.
import type { InstalledModule } from '../../lib/commands/modules';

export const default_limit = 200;
export const largest_limit = 1000;
export const history_size = 20;
export const history_key = 'search-history';

// The results-per-page value as the query's limit: whole, between 1 and 1000, 200 for 0 or empty.
export function page_limit(value: unknown): number {
  const number = Math.trunc(Number(value));
  if (value === '' || value === null || value === undefined || !Number.isFinite(number) || number === 0)
    return default_limit;
  return Math.min(largest_limit, Math.max(1, number));
}

export function page_count(total: number, limit: number | undefined): number {
  return Math.max(1, Math.ceil(total / (limit || default_limit)));
}

// One page walks the modules in list order: each module is asked from where the page begins
// within its own results, for what room the page still has; once the page is full, later
// modules add only their counts.
export class PageWalk {
  private before = 0;
  private room: number;

  constructor(private readonly offset: number, limit: number) {
    this.room = limit;
  }

  window(): { offset: number; limit: number } {
    return { offset: Math.max(0, this.offset - this.before), limit: Math.max(1, this.room) };
  }

  // Takes a module's reply; answers the hits that belong on the page.
  take<T>(total: number, hits: T[]): T[] {
    this.before += total;
    const kept = this.room === 0 ? [] : hits;
    this.room = Math.max(0, this.room - kept.length);
    return kept;
  }
}

export function read_history(stored: string | null): string[] {
  if (!stored) return [];
  try {
    const value: unknown = JSON.parse(stored);
    return Array.isArray(value)
      ? value.filter((entry): entry is string => typeof entry === 'string').slice(0, history_size)
      : [];
  } catch {
    return [];
  }
}

export function push_history_text(history: string[], text: string): string[] {
  return [text, ...history.filter((entry) => entry !== text)].slice(0, history_size);
}

const line_breaks = /[\t\r\n]+/g;

export function clean_plain(value: string): string {
  return value.replace(line_breaks, ' ');
}

// A tab-separated cell: no tab or line break inside, and a leading apostrophe before text
// that a spreadsheet would take as a formula.
export function clean_cell(value: string): string {
  const cleaned = clean_plain(value);
  return /^[=+@-]/.test(cleaned) ? `'${cleaned}` : cleaned;
}

export const tsv_header = 'Module\tReference\tVerse';

export function export_line(title: string, label: string, text: string, tab_separated: boolean): string {
  return tab_separated
    ? `${clean_cell(title)}\t${clean_cell(label)}\t${clean_cell(text)}`
    : `${title} — ${clean_plain(label)} — ${clean_plain(text)}`;
}

// Modules a search can run over: Bibles, commentaries, dictionaries and lexicons, and books
// that have a book list.
export function is_searchable(module: InstalledModule): boolean {
  const kind = module.metadata.kind;
  return ['bible', 'commentary', 'dictionary', 'lexicon'].includes(kind) || (kind === 'book' && module.books.length > 0);
}

// The books of a page's hits, in order of first appearance, each with its hits.
export function by_book<T extends { reference: { book: string } }>(hits: T[]): [string, T[]][] {
  const groups = new Map<string, T[]>();
  for (const hit of hits) {
    const list = groups.get(hit.reference.book);
    if (list) list.push(hit);
    else groups.set(hit.reference.book, [hit]);
  }
  return [...groups];
}
