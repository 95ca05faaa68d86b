// The reading state: the catalogue taken over from the native side, the Bible tabs, the
// Bible chosen for each book, the place carried across numbering schemes when the Bible
// changes, and chapter loading. Chapter loads and Bible switches carry serial numbers so that
// only the latest reply changes the stores.
import { map_reference, module_catalog, read_chapter, type InstalledModule } from './commands/modules';
import { errorText } from './native';
import { is_canonical_book } from './books';
import { clean_history, push_history } from './history';
import { module_for, navigation, reader, study_open, type CopyFormat, type Place } from './stores.svelte';
import { strong_entry_cache } from './strong';
import { push_undo } from './undo.svelte';
import { reveal } from './scroll';

export const no_bible_text = 'No Bible is shown. Show a Bible in Library → Built-in books, or add your own Bible.';
export const missing_passage_text = 'This passage does not exist in this Bible.';
const preferred_bible = 'crosswire-kjv';

let last_loaded_book: string | null = null;
let explicit_pick: Place | null = null;
let chapter_serial = 0;
let switch_serial = 0;
let last_catalogue = '';
const known_bibles = new Set<string>();
let changed_callback: () => void = () => {};

export function reader_changed(): void {
  changed_callback();
}

const bibles = () => reader.modules.filter((module) => module.metadata.kind === 'bible');
const is_bible = (key: string) => bibles().some((module) => module.key === key);
const has_canonical = (module: InstalledModule | undefined) =>
  !!module && module.books.some((book) => is_canonical_book(book.code));
const has_book = (module: InstalledModule | undefined, code: string) =>
  !!module && module.books.some((book) => book.code === code);

function add_tab_for(key: string, book: string): void {
  if (is_canonical_book(book) && has_canonical(module_for(key)) && !reader.tabs.includes(key)) reader.tabs.push(key);
}

// The Bibles offered as tabs for the current book.
export function shown_tabs(): string[] {
  const book = navigation.book;
  if (!is_canonical_book(book)) return bibles().filter((module) => has_book(module, book)).map((module) => module.key);
  return reader.tabs.filter((key) => has_canonical(module_for(key)));
}

export interface ReaderSession {
  tabs: string[];
  comparisons: string[];
  copyFormat: CopyFormat;
  key: string;
  red: boolean;
  paleo: boolean;
  showVerses: boolean;
  history: { places: Place[]; index: number };
  lastBible: string;
  versions: Record<string, string>;
  chapters: Record<string, number>;
}

export function reader_session(): ReaderSession {
  return {
    tabs: [...reader.tabs],
    comparisons: [...reader.comparisons],
    copyFormat: { ...reader.copyFormat },
    key: reader.key,
    red: reader.red,
    paleo: reader.paleo,
    showVerses: navigation.showVerses,
    history: { places: reader.history.places.map((place) => ({ ...place })), index: reader.history.index },
    lastBible: reader.lastBible,
    versions: { ...reader.versions },
    chapters: { ...reader.chapters },
  };
}

const texts = (value: unknown): string[] =>
  Array.isArray(value) ? value.filter((entry): entry is string => typeof entry === 'string') : [];

function entries_where<T>(value: unknown, keep: (entry: unknown) => entry is T): Record<string, T> {
  const result: Record<string, T> = {};
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return result;
  for (const [name, entry] of Object.entries(value)) if (keep(entry)) result[name] = entry;
  return result;
}

export async function restore_reader_session(value: unknown, callback: () => void): Promise<void> {
  const record = typeof value === 'object' && value !== null && !Array.isArray(value) ? (value as Record<string, unknown>) : null;
  const stored = (record ?? {}) as Record<string, any>;
  const format = stored.copyFormat ?? {};
  reader.copyFormat = {
    reference: ['before', 'after', 'none'].includes(format.reference) ? format.reference : 'after',
    numbers: format.numbers !== false,
    bible: format.bible !== false,
  };
  reader.history = clean_history(stored.history);
  reader.comparisons = Array.isArray(stored.comparisons) && stored.comparisons.length >= 2
    ? texts(stored.comparisons).slice(0, 6)
    : ['', ''];
  reader.tabs = texts(stored.tabs);
  reader.key = typeof stored.key === 'string' ? stored.key : '';
  reader.red = stored.red !== false;
  reader.paleo = stored.paleo === true;
  reader.lastBible = typeof stored.lastBible === 'string' ? stored.lastBible : '';
  reader.versions = entries_where(stored.versions, (entry): entry is string => typeof entry === 'string');
  reader.chapters = entries_where(stored.chapters, (entry): entry is number => Number.isInteger(entry) && (entry as number) > 0);
  last_loaded_book = null;
  navigation.showVerses = stored.showVerses === true;
  const place = reader.history.places[reader.history.index];
  if (place) {
    if (typeof stored.key !== 'string') reader.key = place.key;
    navigation.book = place.book;
    navigation.chapter = place.chapter;
    navigation.verse = place.verse;
  }
  changed_callback = callback;
  last_catalogue = '';
  if (!record) known_bibles.clear();
  await refresh_catalogue(record !== null);
  reader.started = true;
}

// A built-in module's key names its folder; when the folder moves the module keeps its place.
const built_in_key = /\/built-in-books\/[^/]+\/([^/]+)\.([a-z]+)$/;

function current_built_in_key(key: string): string {
  const match = built_in_key.exec(key);
  if (!match) return key;
  const found = reader.modules.find((module) => module.metadata.id === match[1] && module.metadata.kind === match[2]);
  return found ? found.key : key;
}

function follow_built_in_keys(): void {
  reader.key = current_built_in_key(reader.key);
  reader.tabs = [...new Set(reader.tabs.map(current_built_in_key))];
  reader.lastBible = current_built_in_key(reader.lastBible);
  reader.comparisons = reader.comparisons.map(current_built_in_key);
  for (const [book, key] of Object.entries(reader.versions)) reader.versions[book] = current_built_in_key(key);
  for (const place of reader.history.places) place.key = current_built_in_key(place.key);
}

function is_preferred(key: string): boolean {
  return module_for(key)?.metadata.id === preferred_bible || key.endsWith(`${preferred_bible}.bible`);
}

// A catalogue asked for before the reading state needs it (at page start, together with the
// settings), taken by the next refresh instead of a call of its own.
let early_catalogue: ReturnType<typeof module_catalog> | null = null;

export function ask_catalogue_early(): void {
  early_catalogue = module_catalog();
  // Its failure is reported by the refresh that takes it.
  early_catalogue.catch(() => {});
}

export async function refresh_catalogue(force = false): Promise<void> {
  const asked = early_catalogue ?? module_catalog();
  early_catalogue = null;
  const catalogue = await asked;
  const text = JSON.stringify(catalogue);
  if (!force && text === last_catalogue) return;
  last_catalogue = text;
  strong_entry_cache.clear();
  if (reader.strong) {
    const number = reader.strong;
    strong_entry_cache.get(number).then(
      (entry) => {
        if (reader.strong === number) reader.dictionary = entry;
      },
      () => {
        if (reader.strong === number) reader.dictionary = '';
      },
    );
  }
  reader.builtIn = catalogue.built_in ?? [];
  reader.modules = catalogue.modules;
  reader.refused = catalogue.refused;
  follow_built_in_keys();

  const keys = bibles().map((module) => module.key);
  if (force) for (const key of keys) known_bibles.add(key);
  reader.tabs = reader.tabs.filter((key) => keys.includes(key));
  for (const key of keys) if (!known_bibles.has(key) && !reader.tabs.includes(key)) reader.tabs.push(key);
  for (const key of keys) known_bibles.add(key);

  if (!is_bible(reader.key)) {
    const chosen =
      reader.tabs.find(is_preferred) ??
      reader.tabs[0] ??
      (reader.history.places.length === 0 ? bibles().find((module) => module.metadata.id === preferred_bible)?.key : undefined) ??
      keys[0] ??
      '';
    if (chosen && !reader.tabs.includes(chosen)) reader.tabs.push(chosen);
    reader.key = chosen;
    reader.mapping = '';
  }
  navigation.available = module_for(reader.key)?.books ?? [];
}

export function bible_for_book(code: string): string {
  const other = !is_canonical_book(code);
  const same = other
    ? last_loaded_book === code
    : last_loaded_book !== null && is_canonical_book(last_loaded_book);
  const fits = (key: string | undefined) => {
    const module = key === undefined ? undefined : module_for(key);
    return has_book(module, code) && (other || has_canonical(module));
  };
  const candidates = [
    ...(same ? [reader.key] : []),
    other ? reader.versions[code] : reader.lastBible,
    reader.key,
    ...(other ? bibles().filter((module) => has_book(module, code)).map((module) => module.key) : reader.tabs.filter((key) => has_canonical(module_for(key)))),
    ...reader.modules.map((module) => module.key),
  ];
  return candidates.find(fits) ?? reader.key;
}

// Settled once the first chapter read of the page has ended, whatever its outcome: the page
// start waits for it so that the workspace is laid out and drawn once, with the chapter in it.
let first_read_ended: () => void = () => {};
const first_read = new Promise<void>((resolve) => (first_read_ended = resolve));
export const first_chapter_read = (): Promise<void> => first_read;

export async function load_chapter(): Promise<void> {
  try {
    await read_current_chapter();
  } finally {
    first_read_ended();
  }
}

async function read_current_chapter(): Promise<void> {
  const { book, chapter, verse } = navigation;
  const pick = explicit_pick;
  explicit_pick = null;
  const kept = pick && pick.key === reader.key && pick.book === book && pick.chapter === chapter;
  if (!kept && reader.modules.length > 0) {
    const key = bible_for_book(book);
    if (key !== reader.key) {
      reader.key = key;
      reader.mapping = '';
      navigation.available = module_for(key)?.books ?? [];
      add_tab_for(key, book);
    }
  }
  const serial = ++chapter_serial;
  const started = performance.now();
  if (!reader.key) {
    reader.loading = false;
    reader.verses = [];
    reader.message = no_bible_text;
    return;
  }
  const place: Place = { key: reader.key, book, chapter, verse };
  last_loaded_book = book;
  reader.chapters[book] = chapter;
  if (is_canonical_book(book)) reader.lastBible = place.key;
  else reader.versions[book] = place.key;
  reader.loading = true;
  try {
    const verses = await read_chapter(place.key, book, chapter);
    if (serial !== chapter_serial) return;
    reader.verses = verses;
    const covered = verse === null || verses.some((row) => row.reference.verse <= verse && verse <= row.end_verse);
    reader.message = verses.length === 0 || !covered ? missing_passage_text : '';
    reader.history = push_history(reader.history, place);
    reader_changed();
    reader.chapterMs = performance.now() - started;
    requestAnimationFrame(reveal_selected_verse);
  } catch (error) {
    if (serial !== chapter_serial) return;
    reader.verses = [];
    reader.message = errorText(error);
  } finally {
    if (serial === chapter_serial) reader.loading = false;
  }
}

export async function switch_bible(key: string): Promise<void> {
  const serial = ++switch_serial;
  const { book, chapter } = navigation;
  if (key === reader.key) {
    add_tab_for(key, book);
    return;
  }
  const place = { book, chapter, verse: navigation.verse ?? 1, part: '' };
  let target = place;
  let notice = '';
  if (reader.key) {
    try {
      const mapped = await map_reference(reader.key, key, place);
      notice = mapped.message ?? '';
      target = mapped.references[0] ?? place;
      if (mapped.references.length > 1)
        notice = `This passage corresponds to ${mapped.references
          .map((reference) => `${reference.book} ${reference.chapter}:${reference.verse}`)
          .join(', ')}.`;
    } catch (error) {
      notice = errorText(error);
      target = place;
    }
  }
  if (serial !== switch_serial) return;
  const module = module_for(key);
  let verse: number | null = target.verse;
  let target_book = target.book;
  let target_chapter = target.chapter;
  if (module && module.books.length > 0 && !has_book(module, target_book)) {
    const first = module.books[0];
    const name = navigation.available?.find((entry) => entry.code === target_book)?.name ?? target_book;
    notice = `${module.metadata.short_name} has no ${name}, so it opens at ${first.name || first.code} 1.`;
    target_book = first.code;
    target_chapter = 1;
    verse = null;
  }
  reader.mapping = notice;
  reader.key = key;
  navigation.available = module?.books ?? [];
  add_tab_for(key, target_book);
  navigation.book = target_book;
  navigation.chapter = target_chapter;
  navigation.verse = verse;
}

export function open_bible_at(key: string, book: string, chapter: number): void {
  switch_serial += 1;
  explicit_pick = { key, book, chapter, verse: null };
  reader.key = key;
  reader.mapping = '';
  add_tab_for(key, book);
  navigation.available = module_for(key)?.books ?? [];
  navigation.book = book;
  navigation.chapter = chapter;
  navigation.verse = null;
  reader_changed();
}

// Marks a place as chosen by the user, so that the next load keeps its Bible.
export function pick_place(place: Place): void {
  explicit_pick = { ...place };
}

export function close_bible(key: string): void {
  const index = reader.tabs.indexOf(key);
  if (index >= 0) {
    const was_current = key === reader.key;
    const module = module_for(key);
    push_undo({
      key: `bible:${key}`,
      label: `${module?.metadata.short_name || key} tab closed`,
      restore: () => {
        if (module_for(key) && !reader.tabs.includes(key)) {
          const tabs = [...reader.tabs];
          tabs.splice(Math.min(index, tabs.length), 0, key);
          reader.tabs = tabs;
        }
        if (was_current) void switch_bible(key);
        reader_changed();
      },
      drop: () => {},
    });
  }
  reader.tabs = reader.tabs.filter((tab) => tab !== key);
  if (key === reader.key) {
    const next = reader.tabs.find((tab) => has_canonical(module_for(tab)));
    if (next) void switch_bible(next);
    else {
      reader.key = '';
      navigation.available = [];
    }
  }
  reader_changed();
}

export function move_bible(key: string, step: number): void {
  const index = reader.tabs.indexOf(key);
  const other = index + step;
  if (index >= 0 && other >= 0 && other < reader.tabs.length)
    [reader.tabs[index], reader.tabs[other]] = [reader.tabs[other], reader.tabs[index]];
  reader_changed();
}

export function move_bible_to(key: string, index: number): void {
  const from = reader.tabs.indexOf(key);
  if (from >= 0 && index >= 0 && index < reader.tabs.length && index !== from) {
    const tabs = reader.tabs.filter((tab) => tab !== key);
    tabs.splice(index, 0, key);
    reader.tabs = tabs;
  }
  reader_changed();
}


// The operations below are the only other writers of the two stores: the pages' panes call
// them rather than setting fields, so every change of the place or the choices has one road.

export interface Spot {
  book: string;
  chapter: number;
  verse: number | null;
}

// Moves the reading position; loading the chapter follows from the change.
export function go_to(spot: Spot): void {
  navigation.book = spot.book;
  navigation.chapter = spot.chapter;
  navigation.verse = spot.verse;
}

// Brings the selected verse of the Bible pane into view, by the nearest edge.
export function reveal_selected_verse(): void {
  const verse = document.querySelector('.chapter .verse.selected');
  const chapter = verse?.closest('.chapter');
  if (verse && chapter) reveal(chapter, verse);
}

export function select_verse(verse: number | null): void {
  navigation.verse = verse;
}

export function set_book_order(order: string): void {
  navigation.order = order === 'hebrew' ? 'hebrew' : 'english';
}

export function clear_mapping(): void {
  reader.mapping = '';
}

export function toggle_red(): void {
  reader.red = !reader.red;
}

export function toggle_paleo(): void {
  reader.paleo = !reader.paleo;
}

export function toggle_verse_chips(): void {
  navigation.showVerses = !navigation.showVerses;
}

export const most_comparisons = 6;
export const fewest_comparisons = 2;

export function add_comparison(): void {
  if (reader.comparisons.length < most_comparisons) reader.comparisons = [...reader.comparisons, ''];
}

export function remove_comparison(): void {
  if (reader.comparisons.length > fewest_comparisons) reader.comparisons = reader.comparisons.slice(0, -1);
}

// Drops the pinned Strong's number and the entry shown for it (a lexicon was hidden, say).
export function forget_strong_selection(): void {
  reader.strong = '';
  reader.dictionary = '';
}

// Pins a Strong's number: its entry becomes the Dictionary pane's text and that pane shows.
export async function open_strong_entry(number: string): Promise<void> {
  reader.strong = number;
  let entry: string;
  try {
    entry = await strong_entry_cache.get(number);
  } catch {
    return;
  }
  reader.dictionary = entry;
  study_open('dictionary');
}

// Takes the reading part of a session that another window published.
export function adopt_shared_reading(shared: Record<string, any>, place: Spot): void {
  if (typeof shared.key === 'string') reader.key = shared.key;
  if (Array.isArray(shared.tabs)) reader.tabs = shared.tabs.filter((tab: unknown) => typeof tab === 'string');
  reader.red = shared.red !== false;
  reader.paleo = shared.paleo === true;
  reader.history = clean_history(shared.history);
  reader.comparisons = Array.isArray(shared.comparisons) ? [...shared.comparisons] : ['', ''];
  go_to(place);
  navigation.showVerses = shared.showVerses === true;
}

// Moves through the history by `step` places; the place's own Bible is kept for it.
export function step_history(step: number): void {
  const index = reader.history.index + step;
  const place = reader.history.places[index];
  if (!place) return;
  reader.history = { places: reader.history.places, index };
  explicit_pick = { ...place };
  reader.key = place.key;
  reader.mapping = '';
  add_tab_for(place.key, place.book);
  navigation.available = module_for(place.key)?.books ?? [];
  go_to(place);
}

// A place picked by the user wins over a Bible switch still waiting for its mapping.
export function cancel_switch(): void {
  switch_serial += 1;
}

// The Bible whose books the navigator lists: the last Bible used, the current one or a tab,
// the first of them that holds canonical books.
export function navigator_bible(): InstalledModule | undefined {
  for (const key of [reader.lastBible, reader.key, ...reader.tabs]) {
    const module = module_for(key);
    if (has_canonical(module)) return module;
  }
  return undefined;
}

// The parallel pane's columns: each change is saved with the reader session.
export function add_comparison_column(): void {
  add_comparison();
  reader_changed();
}

export function choose_comparison(index: number, key: string): void {
  if (index < 0 || index >= reader.comparisons.length) return;
  const columns = [...reader.comparisons];
  columns[index] = key;
  reader.comparisons = columns;
  reader_changed();
}

// Takes one column out, down to two, with an undo entry that puts it back at its place.
export function remove_comparison_at(index: number): void {
  if (reader.comparisons.length <= fewest_comparisons || index < 0 || index >= reader.comparisons.length) return;
  const key = reader.comparisons[index];
  reader.comparisons = reader.comparisons.filter((_, position) => position !== index);
  push_undo({
    key: `comparison:${index}:${key}`,
    label: `${module_for(key)?.metadata.short_name || 'Comparison'} column closed`,
    restore: () => {
      const columns = [...reader.comparisons];
      if (columns.length >= most_comparisons) return;
      columns.splice(Math.min(index, columns.length), 0, key);
      reader.comparisons = columns;
      reader_changed();
    },
    drop: () => {},
  });
  reader_changed();
}
