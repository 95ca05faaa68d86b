// The search commands of the native side: module search with progress, cancel, export of
// results and the file and folder chooser.
import { channel, invoke } from '../native';
import type { VerseRef } from './modules';

export interface SearchQuery {
  text?: string;
  kind?: 'all' | 'any' | 'phrase';
  excluded?: string;
  exact_accents?: boolean;
  range?: string;
  current?: VerseRef;
  offset?: number;
  limit?: number;
}

export interface SearchProgress {
  count: number;
  stage: 'Indexing' | 'Searching';
}

export interface SearchHit {
  reference: VerseRef;
  label: string;
  markup: string;
  text: string;
}

export interface SearchResults {
  total: number;
  books: Record<string, number>;
  hits: SearchHit[];
}

export function search_module(
  key: string,
  query: SearchQuery,
  onProgress: (progress: SearchProgress) => void = () => {},
): Promise<SearchResults> {
  const progress = channel<SearchProgress>(onProgress);
  return invoke<SearchResults>('search_module', { key, query, progress }).finally(() => progress?.close());
}

export const cancel_search = () => invoke<null>('cancel_search');

export const export_search = (text: string, tabSeparated: boolean) =>
  invoke<string>('export_search', { text, tabSeparated });

export const pick_paths = (kind: 'files' | 'folder') => invoke<string[]>('pick_paths', { kind });
