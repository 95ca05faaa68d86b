// The texts of the Library pane that come from replies: import result lines, when a module
// arrived, and the built-in books of the catalogue.
import type { BuiltInBook, ModuleMetadata } from '../../lib/commands/modules';
import type { ImportedSource } from '../../lib/commands/import';

export const import_success_lines = (imported: ImportedSource): string[] => [
  `Imported ${imported.title}`,
  ...imported.warnings,
];

export const import_failure_line = (path: string, error: string): string => `${path}: ${error}`;

// "Downloaded …" for a book that a book source delivered (its source text says so), else
// "Installed …"; nothing for a module that carries no import time.
export function arrival_line(metadata: ModuleMetadata): string {
  const seconds = metadata.imported_at;
  if (typeof seconds !== 'number' || !Number.isFinite(seconds) || seconds <= 0) return '';
  const when = new Date(seconds * 1000).toLocaleString();
  const source = typeof metadata.source === 'string' ? metadata.source : '';
  return `${source.includes('downloaded at') ? 'Downloaded' : 'Installed'} ${when}`;
}

export const metadata_text = (metadata: ModuleMetadata, field: 'source' | 'licence'): string =>
  typeof metadata[field] === 'string' ? (metadata[field] as string) : '';

const is_built_in_book = (entry: unknown): entry is BuiltInBook => {
  if (typeof entry !== 'object' || entry === null) return false;
  const book = entry as Record<string, unknown>;
  return typeof book.id === 'string' && typeof book.title === 'string' && typeof book.hidden === 'boolean';
};

// The catalogue's built-in list as the pane shows it; an entry of another shape is left out.
export function built_in_books(list: unknown[]): BuiltInBook[] {
  return list.filter(is_built_in_book).map((book) => ({
    id: book.id,
    title: book.title,
    hidden: book.hidden,
    source: typeof book.source === 'string' ? book.source : '',
    licence: typeof book.licence === 'string' ? book.licence : '',
  }));
}
