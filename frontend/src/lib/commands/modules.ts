// The Scripture and module commands of the native side.
import { invoke } from '../native';

export interface VerseRef {
  book: string;
  chapter: number;
  verse: number;
  part: string;
}

export interface VerseNote {
  marker: string;
  kind: string;
  markup: string;
}

export interface ChapterVerse {
  reference: VerseRef;
  end_verse: number;
  markup: string;
  paragraph: boolean;
  notes: VerseNote[];
  headings: string[];
}

export interface ModuleMetadata {
  id: string;
  kind: string;
  title: string;
  short_name: string;
  language: string;
  direction: string;
  versification: string;
  [field: string]: unknown;
}

export interface ModuleBook {
  code: string;
  name: string;
  chapters: number;
}

export interface InstalledModule {
  key: string;
  metadata: ModuleMetadata;
  books: ModuleBook[];
}

// A book shipped in the program's resource folder; `hidden` is the user's choice.
export interface BuiltInBook {
  id: string;
  title: string;
  hidden: boolean;
  source: string;
  licence: string;
}

export interface Catalogue {
  built_in?: unknown[];
  modules: InstalledModule[];
  refused: { path: string; message: string }[];
}

export interface ParsedReference {
  book: string;
  chapter: number;
  verse: number | null;
  end_verse: number | null;
}

export interface MappedReference {
  references: VerseRef[];
  message: string | null;
}

export const module_catalog = () => invoke<Catalogue>('module_catalog');

// Reads the module folders again; the next `module_catalog` shows what changed.
export const rescan_modules = () => invoke<null>('rescan_modules');

export const read_chapter = (key: string, book: string, chapter: number) =>
  invoke<ChapterVerse[]>('read_chapter', { key, book, chapter });

export const map_reference = (from: string, to: string, reference: VerseRef) =>
  invoke<MappedReference>('map_reference', { from, to, reference });

export const parse_reference = (text: string) => invoke<ParsedReference>('parse_reference', { text });

export const strong_entry = (number: string) => invoke<string>('strong_entry', { number });

export const set_builtin_visibility = (id: string, visible: boolean) =>
  invoke<null>('set_builtin_visibility', { id, visible });
