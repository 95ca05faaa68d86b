// The two shared records every pane reads from: the navigation store (the current place)
// and the reader store (modules, Bible tabs, the loaded chapter and reading choices). Panes
// read them; only the reading state (reading.svelte.ts) writes them, through its operations.
import type { ChapterVerse, InstalledModule, ModuleBook } from './commands/modules';

export interface Place {
  key: string;
  book: string;
  chapter: number;
  verse: number | null;
}

export interface History {
  places: Place[];
  index: number;
}

export interface CopyFormat {
  reference: 'before' | 'after' | 'none';
  numbers: boolean;
  bible: boolean;
}

export const navigation = $state({
  order: 'english' as string,
  available: null as ModuleBook[] | null,
  book: 'GEN',
  chapter: 1,
  verse: null as number | null,
  showVerses: false,
});

export const reader = $state({
  builtIn: [] as unknown[],
  modules: [] as InstalledModule[],
  refused: [] as { path: string; message: string }[],
  tabs: [] as string[],
  key: '',
  verses: [] as ChapterVerse[],
  message: '',
  mapping: '',
  loading: false,
  red: true,
  paleo: false,
  history: { places: [], index: -1 } as History,
  dictionary: '',
  strong: '',
  started: false,
  chapterMs: 0,
  comparisons: ['', ''] as string[],
  copyFormat: { reference: 'after', numbers: true, bible: true } as CopyFormat,
  lastBible: '',
  versions: {} as Record<string, string>,
  chapters: {} as Record<string, number>,
});

export function module_for(key: string): InstalledModule | undefined {
  return reader.modules.find((module) => module.key === key);
}

// The page event through which a part of the page asks the dock to show a pane.
export function study_open(pane: string): void {
  window.dispatchEvent(new CustomEvent('study-open', { detail: pane }));
}
