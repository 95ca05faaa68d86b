// The book-download commands of the native side: one book operation at a time, its
// progress and its cancel request.
import { invoke } from '../native';
import type { VerseRef } from './modules';

// The source keys, in the order the book dialog offers them; each is also the `source` of
// the entries that source lists.
export const bookSources = ['Orvelle Tamsel library', 'CrossWire', 'eBible.org', 'Sefaria'] as const;
export type BookSource = (typeof bookSources)[number];

export interface CatalogEntry {
  id: string;
  name: string;
  language: string;
  direction: 'ltr' | 'rtl';
  kind: string;
  source: string;
  licence: string;
  url: string;
  size: number | null;
  size_note: string;
  checksum: string | null;
  source_id: string;
  version: string;
  links_url: string | null;
  checksums_url: string;
  file: string;
  notes: string;
}

export interface InstalledBook {
  path: string;
  id: string;
  reference: VerseRef | null;
}

export interface DownloadProgress {
  busy: boolean;
  received: number;
  total: number | null;
  message: string;
}

export const listBooks = (source: BookSource) =>
  invoke<CatalogEntry[]>('book_download_action', { action: 'list', id: source });

export const bookEditions = (id: string) =>
  invoke<CatalogEntry[]>('book_download_action', { action: 'editions', id });

export const bookDetails = (id: string) =>
  invoke<CatalogEntry>('book_download_action', { action: 'details', id });

export const installBook = (id: string) =>
  invoke<InstalledBook>('book_download_action', { action: 'install', id });

export const cancel_book_download = () => invoke<null>('cancel_book_download');

export const book_download_progress = () => invoke<DownloadProgress>('book_download_progress');
