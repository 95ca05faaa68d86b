// The document library's commands of the native side, all under `library_action`: the
// action's name and its own arguments in `args`.
import { invoke } from '../native';
import type { VerseRef } from './modules';
import type { SearchQuery } from './search';

// One page of an indexed document; `text` is the start of the page.
export interface PageHit {
  path: string;
  page: number;
  text: string;
  machine_read: boolean;
}

// The pages that cite a verse; `message` says why there are none where the library knows.
export interface CitingPages {
  hits: PageHit[];
  message: string | null;
}

const library_action = <T>(action: string, args: Record<string, unknown>) => invoke<T>('library_action', { action, args });

export const search_library = (query: SearchQuery) => library_action<PageHit[]>('search', { query });

export const library_mentions = (reference: VerseRef, scheme: string) =>
  library_action<CitingPages>('mentions', { reference, scheme });
