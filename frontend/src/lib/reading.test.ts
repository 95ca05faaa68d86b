// @vitest-environment jsdom
import { beforeEach, describe, expect, test } from 'vitest';
import { bible_for_book, go_to, load_chapter, step_history, refresh_catalogue, missing_passage_text, no_bible_text, restore_reader_session, shown_tabs, switch_bible } from './reading.svelte';
import { navigation, reader } from './stores.svelte';
import { push_history, clean_history } from './history';
import { install_bridge, type FakeBridge } from './testing/bridge';
import type { InstalledModule } from './commands/modules';

const bible = (id: string, books: string[], versification = 'eng'): InstalledModule => ({
  key: `/data/modules/bibles/${id}.bible`,
  metadata: { id, kind: 'bible', title: `${id} title`, short_name: id.toUpperCase(), language: 'en', direction: 'ltr', versification },
  books: books.map((code) => ({ code, name: { GEN: 'Genesis', TOB: 'Tobit', JHN: 'John', MAL: 'Malachi' }[code] ?? code, chapters: 3 })),
});

const web = bible('web', ['GEN', 'JHN', 'MAL']);
const kjv = bible('crosswire-kjv', ['GEN', 'JHN', 'MAL', 'TOB']);
const wlc = bible('wlc', ['GEN', 'MAL'], 'org');
const tobit = bible('tobit-only', ['TOB']);

let bridge: FakeBridge;
let catalogue: InstalledModule[];

beforeEach(() => {
  catalogue = [web, kjv, wlc, tobit];
  bridge = install_bridge({
    module_catalog: () => ({ built_in: [], modules: catalogue, refused: [] }),
    read_chapter: ({ chapter }) => [1, 2, 3].map((verse) => ({
      reference: { book: 'GEN', chapter, verse, part: '' }, end_verse: verse, markup: 'x', paragraph: false, notes: [], headings: [],
    })),
    map_reference: ({ reference }) => {
      const r = reference as { book: string; chapter: number; verse: number };
      if (r.book === 'MAL' && r.chapter === 4) return { references: [{ book: 'MAL', chapter: 3, verse: 18 + r.verse, part: '' }], message: null };
      if (r.verse === 9) return { references: [{ ...r, part: '' }, { ...r, verse: 10, part: '' }], message: null };
      return { references: [{ ...r, part: '' }], message: null };
    },
  });
  Object.assign(navigation, { book: 'GEN', chapter: 1, verse: null, available: null });
  reader.key = '';
});

describe('the reading state', () => {
  test('a first start makes every Bible a tab and opens the preferred one at Genesis 1', async () => {
    await restore_reader_session(null, () => {});
    expect(reader.tabs).toEqual([web.key, kjv.key, wlc.key, tobit.key]);
    expect(reader.key).toBe(kjv.key);
    // Tobit-only holds no canonical book, so it is no tab for Genesis.
    expect(shown_tabs()).toEqual([web.key, kjv.key, wlc.key]);
    await load_chapter();
    expect(reader.verses.length).toBe(3);
    expect(reader.history.places).toEqual([{ key: kjv.key, book: 'GEN', chapter: 1, verse: null }]);
  });

  test('tells when there is no Bible or no such verse', async () => {
    catalogue = [];
    await restore_reader_session(null, () => {});
    await load_chapter();
    expect(reader.message).toBe(no_bible_text);
    catalogue = [web];
    await restore_reader_session({}, () => {});
    navigation.verse = 40;
    await load_chapter();
    expect([reader.verses.length, reader.message]).toEqual([3, missing_passage_text]);
  });

  test('a slow chapter reply does not replace a newer chapter', async () => {
    await restore_reader_session(null, () => {});
    let release: (value: unknown) => void = () => {};
    bridge.handlers.read_chapter = () => new Promise((resolve) => (release = resolve));
    navigation.chapter = 2;
    const slow = load_chapter();
    const slow_release = release;
    navigation.chapter = 3;
    const fast = load_chapter();
    release([{ reference: { book: 'GEN', chapter: 3, verse: 1, part: '' }, end_verse: 1, markup: 'three', paragraph: false, notes: [], headings: [] }]);
    await fast;
    slow_release([{ reference: { book: 'GEN', chapter: 2, verse: 1, part: '' }, end_verse: 1, markup: 'two', paragraph: false, notes: [], headings: [] }]);
    await slow;
    expect(reader.verses.map((verse) => verse.markup)).toEqual(['three']);
    expect(reader.loading).toBe(false);
  });

  test('switching Bibles maps the place and tells of a split verse or a missing book', async () => {
    await restore_reader_session(null, () => {});
    Object.assign(navigation, { book: 'MAL', chapter: 4, verse: 1 });
    await switch_bible(wlc.key);
    expect([reader.key, navigation.book, navigation.chapter, navigation.verse, reader.mapping]).toEqual([wlc.key, 'MAL', 3, 19, '']);

    Object.assign(navigation, { book: 'GEN', chapter: 1, verse: 9 });
    await switch_bible(web.key);
    expect(reader.mapping).toBe('This passage corresponds to GEN 1:9, GEN 1:10.');
    expect(navigation.verse).toBe(9);

    Object.assign(navigation, { book: 'JHN', chapter: 3, verse: 16 });
    await switch_bible(wlc.key);
    expect(reader.mapping).toBe('WLC has no John, so it opens at Genesis 1.');
    expect([navigation.book, navigation.chapter, navigation.verse]).toEqual(['GEN', 1, null]);
  });

  test('a book outside the canon takes the Bible last used for it and the canon returns to its own', async () => {
    await restore_reader_session(null, () => {});
    reader.key = web.key;
    await load_chapter();
    navigation.book = 'TOB';
    expect(bible_for_book('TOB')).toBe(kjv.key);
    reader.versions.TOB = tobit.key;
    expect(bible_for_book('TOB')).toBe(tobit.key);
    await load_chapter();
    expect(reader.key).toBe(tobit.key);
    expect(shown_tabs()).toEqual([kjv.key, tobit.key]);
    navigation.book = 'GEN';
    expect(bible_for_book('GEN')).toBe(web.key);
  });

  test('a Bible installed while running becomes the last tab; a removed one leaves', async () => {
    catalogue = [web, wlc];
    await restore_reader_session({ tabs: [wlc.key], key: wlc.key }, () => {});
    expect(reader.tabs).toEqual([wlc.key]);
    const fresh = bible('fresh', ['GEN']);
    catalogue = [web, wlc, fresh];
    await refresh_catalogue();
    expect(reader.tabs).toEqual([wlc.key, fresh.key]);
    catalogue = [web, fresh];
    await refresh_catalogue();
    expect(reader.tabs).toEqual([fresh.key]);
    expect(reader.key).toBe(fresh.key);
  });
});

describe('the history', () => {
  const place = (chapter: number) => ({ key: 'k', book: 'GEN', chapter, verse: null });

  test('adds a place once, drops the forward places and keeps 200', () => {
    let history = push_history({ places: [], index: -1 }, place(1));
    history = push_history(history, place(1));
    expect(history.places.length).toBe(1);
    history = push_history(push_history(history, place(2)), place(3));
    history = push_history({ ...history, index: 0 }, place(4));
    expect(history.places.map((p) => p.chapter)).toEqual([1, 4]);
    for (let chapter = 5; chapter <= 205; chapter += 1) history = push_history(history, place(chapter));
    expect([history.places.length, history.places[0].chapter, history.index]).toEqual([200, 6, 199]);
  });

  test('cleaning drops bad places and clamps the index', () => {
    expect(clean_history({ places: [place(0), { ...place(2), verse: -1 }, place(3), { ...place(4), extra: 1 }], index: 9 })).toEqual({
      places: [place(3), place(4)],
      index: 1,
    });
    expect(clean_history('junk')).toEqual({ places: [], index: -1 });
  });

  test('a step back keeps the Bible of that place and walks no further than either end', async () => {
    await restore_reader_session(null, () => {});
    await load_chapter();
    await switch_bible(web.key);
    await load_chapter();
    go_to({ book: 'JHN', chapter: 3, verse: 16 });
    await load_chapter();
    expect(reader.history.places.map((p) => [p.key, p.book, p.chapter])).toEqual([
      [kjv.key, 'GEN', 1],
      [web.key, 'GEN', 1],
      [web.key, 'JHN', 3],
    ]);
    step_history(-2);
    await load_chapter();
    // The step takes the place's own Bible with it.
    expect([reader.key, navigation.book, navigation.chapter, reader.history.index]).toEqual([kjv.key, 'GEN', 1, 0]);
    step_history(-1);
    expect(reader.history.index).toBe(0);
    step_history(2);
    await load_chapter();
    expect([reader.key, navigation.book, navigation.verse, reader.history.index, reader.history.places.length]).toEqual([web.key, 'JHN', 16, 2, 3]);
  });
});
