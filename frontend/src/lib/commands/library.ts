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

// What the library indexes and how; stored in the library, not in the settings file.
export interface LibraryOptions {
  folders: string[];
  files: string[];
  never_share: string[];
  kinds: string[];
  recognition: boolean;
  languages: string;
  priority: string;
  paused: boolean;
}

// One direct entry of the library's own copy folder.
export interface CopyEntry {
  name: string;
  path: string;
  folder: boolean;
}

// One document of the library with its status text ("Ready", or why not) and stored pages.
export interface DocumentEntry {
  path: string;
  status: string;
  pages: number;
}

// A built-in document as its list describes it, with its path and whether it is hidden.
export interface BuiltInDocument {
  id?: string;
  title?: string;
  path: string;
  hidden: boolean;
  [key: string]: unknown;
}

export interface LibraryListing {
  built_in: BuiltInDocument[];
  options: LibraryOptions;
  copied: CopyEntry[];
  documents: DocumentEntry[];
  status: string;
}

// The copies made of the chosen paths, in order, and the files copied and left out.
export interface CopyReport {
  paths: string[];
  files: number;
  skipped: number;
}

// One page of a document as the library stored it.
export interface DocumentPage {
  number: number;
  text: string;
  machine_read: boolean;
}

// One proposed entry of a document's conversion into a module.
export interface DraftEntry {
  page: number;
  reference: string;
  html: string;
  doubtful: boolean;
}

const library_action = <T>(action: string, args: Record<string, unknown>) => invoke<T>('library_action', { action, args });

export const list_library = () => library_action<LibraryListing>('list', {});

export const library_languages = () => library_action<string[]>('languages', {});

export const configure_library = (options: LibraryOptions, rebuild = false) =>
  library_action<null>('configure', { options, rebuild });

export const bring_in_copies = (paths: string[]) => library_action<CopyReport>('bring-in', { paths });

export const remove_copied = (path: string) => library_action<null>('remove-copied', { path });

export const set_builtin_visible = (id: string, visible: boolean) =>
  library_action<null>('builtin-visible', { id, visible });

export const document_pages = (path: string) => library_action<DocumentPage[]>('pages', { path });

export const page_references = (path: string, page: number) =>
  library_action<VerseRef[]>('page-references', { path, page });

// The page's picture as a PNG `data:` address; only for PDF documents.
export const page_image = (path: string, page: number) => library_action<string>('image', { path, page });

export const search_library = (query: SearchQuery) => library_action<PageHit[]>('search', { query });

export const search_library_text = (text: string) => library_action<PageHit[]>('search', { text });

export const library_mentions = (reference: VerseRef, scheme: string) =>
  library_action<CitingPages>('mentions', { reference, scheme });

export const build_draft = (path: string) => library_action<DraftEntry[]>('draft', { path });

// Answers the path of the written module file.
export const convert_draft = (path: string, kind: string, title: string, scheme: string, rows: DraftEntry[]) =>
  library_action<string>('convert', { path, kind, title, scheme, rows });
