// @vitest-environment jsdom
import { beforeEach, describe, expect, test } from 'vitest';
import type { InstalledModule } from '../../lib/commands/modules';
import type { SearchHit, SearchQuery } from '../../lib/commands/search';
import { dictionary_request } from '../../lib/pane_requests.svelte';
import { navigation, reader } from '../../lib/stores.svelte';
import { install_bridge, settle, type FakeBridge, type FakeChannel } from '../../lib/testing/bridge';
import { books_changed_text, cancelled_text, choose_module_text, no_passage_text, SearchState } from './search.svelte';

const module = (id: string, kind: string): InstalledModule => ({
  key: `/data/modules/${id}.${kind}`,
  metadata: { id, kind, title: `${id} title`, short_name: id.toUpperCase(), language: 'en', direction: 'ltr', versification: 'eng' },
  books: [{ code: 'GEN', name: 'Genesis', chapters: 50 }],
});

const web = module('web', 'bible');
const kjv = module('kjv', 'bible');
const notes = module('notes', 'commentary');
const words = module('words', 'dictionary');

// Each module has this many results; a call answers the hits of the window it asks for.
let totals: Record<string, number>;
let bridge: FakeBridge;

const hit = (index: number): SearchHit => ({
  reference: { book: 'GEN', chapter: 1, verse: index + 1, part: '' },
  label: '',
  markup: 'text',
  text: `verse ${index}`,
});

function answer({ key, query }: Record<string, unknown>) {
  const { offset = 0, limit = 200 } = query as SearchQuery;
  const total = totals[key as string] ?? 0;
  const count = Math.max(0, Math.min(limit, total - offset));
  return { total, books: { GEN: total }, hits: Array.from({ length: count }, (_, index) => hit(offset + index)) };
}

const windows = (key?: string) =>
  bridge.calls
    .filter((call) => call.cmd === 'search_module' && (!key || call.args.key === key))
    .map((call) => {
      const { offset, limit } = call.args.query as SearchQuery;
      return { key: call.args.key, offset, limit };
    });

// A reply that waits until the test lets it go.
function held<T>(): { promise: Promise<T>; release: (value: T) => void } {
  let release: (value: T) => void = () => {};
  const promise = new Promise<T>((resolve) => (release = resolve));
  return { promise, release };
}

beforeEach(() => {
  localStorage.clear();
  totals = { [web.key]: 150, [kjv.key]: 500, [notes.key]: 3, [words.key]: 0 };
  bridge = install_bridge({ cancel_search: () => null, search_module: answer });
  reader.modules = [web, kjv, notes, words];
  reader.key = web.key;
  Object.assign(navigation, { book: 'GEN', chapter: 1, verse: null });
});

describe('running a search', () => {
  test('pages run across the modules in list order, and paging keeps the last query and modules', async () => {
    const search = new SearchState();
    search.text = '  love ';
    search.selected = [web.key, kjv.key];
    await search.run_search(0, false);
    expect(windows()).toEqual([
      { key: web.key, offset: 0, limit: 200 },
      { key: kjv.key, offset: 0, limit: 50 },
    ]);
    expect(search.results.map((result) => result.hits.length)).toEqual([150, 50]);
    expect([search.status, search.pages, search.busy]).toEqual(['650 results', 4, false]);
    expect((bridge.calls.find((call) => call.cmd === 'search_module')?.args.query as SearchQuery).text).toBe('love');

    // The form changes after the search; the next page is still of the search shown.
    search.text = 'other';
    search.selected = [];
    bridge.calls.length = 0;
    await search.run_search(1, true);
    expect(windows()).toEqual([
      { key: web.key, offset: 200, limit: 200 },
      { key: kjv.key, offset: 50, limit: 200 },
    ]);
    expect(search.results.map((result) => result.hits.length)).toEqual([0, 200]);
    expect(search.last_query?.text).toBe('love');
    expect(search.page).toBe(1);
  });

  test('without a selection the current Bible is searched, with the form as the query', async () => {
    const search = new SearchState();
    Object.assign(search, { text: 'light', kind: 'phrase', range: 'Custom', custom_range: 'Gen–Deut', per_page: '0' });
    await search.run_search(0, false);
    expect(bridge.calls.filter((call) => call.cmd === 'search_module').map((call) => call.args.key)).toEqual([web.key]);
    expect(search.last_query).toMatchObject({ text: 'light', kind: 'phrase', range: 'Gen–Deut', offset: 0, limit: 200 });
    expect(search.last_query?.current).toMatchObject({ book: 'GEN', chapter: 1 });
  });

  test('progress names the module, and a module that is not installed fails the run', async () => {
    const seen: string[] = [];
    bridge.handlers.search_module = (args) => {
      const progress = args.progress as FakeChannel<{ stage: string; count: number }>;
      progress.onmessage({ stage: 'Indexing', count: 31102 });
      seen.push(search.status);
      progress.onmessage({ stage: 'Searching', count: 12 });
      seen.push(search.status);
      return answer(args);
    };
    const search = new SearchState();
    search.text = 'love';
    search.selected = [web.key, '/data/modules/gone.bible'];
    await search.run_search(0, false);
    expect(seen).toEqual([`Indexing WEB: ${(31102).toLocaleString()} records`, 'Searching WEB: 12 results']);
    expect([search.status, search.busy]).toEqual([choose_module_text, false]);
  });

  test('a superseded, cancelled or outdated run leaves the state alone', async () => {
    const slow = held<unknown>();
    bridge.handlers.search_module = (args) => ((args.query as SearchQuery).text === 'slow' ? slow.promise : answer(args));
    const search = new SearchState();
    search.text = 'slow';
    const first = search.run_search(0, false);
    await settle();
    search.text = 'fast';
    await search.run_search(0, false);
    slow.release(answer({ key: web.key, query: { offset: 0, limit: 200 } }));
    await first;
    expect(search.last_query?.text).toBe('fast');
    expect(search.status).toBe('150 results');

    const cancelled = held<unknown>();
    bridge.handlers.search_module = () => cancelled.promise;
    const running = search.run_search(0, false);
    await settle();
    search.cancel();
    expect([search.status, search.busy]).toEqual([cancelled_text, false]);
    cancelled.release(answer({ key: web.key, query: {} }));
    await running;
    expect([search.status, search.results]).toEqual([cancelled_text, []]);

    const outdated = held<unknown>();
    bridge.handlers.search_module = () => outdated.promise;
    const before = search.run_search(0, false);
    await settle();
    search.books_changed();
    outdated.release(answer({ key: web.key, query: {} }));
    await before;
    expect([search.status, search.results, search.busy]).toEqual([books_changed_text, [], false]);
  });

  test('the library is searched beside the modules with the query at 500 from the first page', async () => {
    const page = { path: '/library/letters.pdf', page: 4, text: 'love', machine_read: false };
    bridge.handlers.library_action = () => [page];
    const search = new SearchState();
    Object.assign(search, { text: 'love', include_library: true, per_page: 20, selected: ['/data/modules/gone.bible', web.key] });
    await search.run_search(2, false);
    await settle();
    const call = bridge.calls.find((each) => each.cmd === 'library_action');
    expect(call?.args).toMatchObject({ action: 'search', args: { query: { text: 'love', offset: 0, limit: 500 } } });
    expect(search.library_hits).toEqual([page]);
    // A module that is gone is passed over when the library is included.
    expect([search.status, search.results.length]).toEqual(['150 results', 1]);

    bridge.handlers.library_action = () => {
      throw 'The document library is not available yet.';
    };
    await search.run_search(0, false);
    await settle();
    expect([search.library_hits, search.library_error]).toEqual([[], 'The document library is not available yet.']);
  });

  test('the history keeps the newest text first and a refused storage only loses it', async () => {
    localStorage.setItem('search-history', JSON.stringify(['grace', 'love', 7]));
    const search = new SearchState();
    expect(search.history).toEqual(['grace', 'love']);
    search.text = 'love';
    await search.run_search(0, false);
    expect(JSON.parse(localStorage.getItem('search-history') ?? '')).toEqual(['love', 'grace']);

    const set_item = Storage.prototype.setItem;
    Storage.prototype.setItem = () => {
      throw new Error('quota');
    };
    try {
      search.text = 'peace';
      await search.run_search(0, false);
      expect([search.history[0], search.status]).toEqual(['peace', '150 results']);
    } finally {
      Storage.prototype.setItem = set_item;
    }
  });
});

describe('export', () => {
  test('every result of the last search goes out in batches, not only the shown page', async () => {
    // A total that fills the last batch exactly asks no batch beyond it.
    totals[web.key] = 2000;
    bridge.handlers.export_search = () => '/home/reader/Downloads/search.tsv';
    const search = new SearchState();
    search.text = 'love';
    await search.run_search(0, false);
    bridge.calls.length = 0;
    await search.export_to_file(true);
    expect(windows()).toEqual([0, 1000].map((offset) => ({ key: web.key, offset, limit: 1000 })));
    const exported = bridge.calls.find((call) => call.cmd === 'export_search')?.args;
    const lines = (exported?.text as string).split('\n');
    expect(lines.length).toBe(2002);
    expect(lines.slice(0, 2)).toEqual(['Module\tReference\tVerse', 'web title\tGenesis 1:1\tverse 0']);
    expect(lines.at(-1)).toBe('');
    expect(exported?.tabSeparated).toBe(true);
    expect([search.status, search.busy]).toEqual(['Exported to /home/reader/Downloads/search.tsv', false]);
  });

  test('a failed batch ends the export with its text and writes nothing', async () => {
    const search = new SearchState();
    search.text = 'love';
    await search.run_search(0, false);
    bridge.handlers.search_module = () => {
      throw 'Search index is damaged';
    };
    await search.export_to_file(false);
    expect(bridge.count('export_search')).toBe(0);
    expect([search.status, search.busy]).toEqual(['Search index is damaged', false]);
  });
});

describe('opening a hit', () => {
  const result = (of: InstalledModule) => ({ key: of.key, title: of.metadata.title, kind: of.metadata.kind, total: 1, books: {}, hits: [] });

  test('an entry opens in its dictionary and a commentary hit at the mapped place', async () => {
    const search = new SearchState();
    await search.open_hit(result(words), { ...hit(0), reference: { book: '', chapter: 0, verse: 0, part: '' }, label: 'AGAPE' }, false);
    expect(dictionary_request).toMatchObject({ key: words.key, title: 'AGAPE' });
    expect(bridge.count('map_reference')).toBe(0);

    bridge.handlers.map_reference = () => ({ references: [{ book: 'JHN', chapter: 3, verse: 16, part: '' }], message: null });
    await search.open_hit(result(notes), hit(0), false);
    expect(bridge.calls.at(-1)?.args).toMatchObject({ from: notes.key, to: web.key });
    expect([navigation.book, navigation.chapter, navigation.verse]).toEqual(['JHN', 3, 16]);
  });

  test('a place with no match in the current Bible says so and stays', async () => {
    const search = new SearchState();
    const cases = [
      { reply: { references: [], message: 'This passage has no match in the current Bible.' }, status: 'This passage has no match in the current Bible.' },
      { reply: { references: [], message: null }, status: no_passage_text },
    ];
    for (const { reply, status } of cases) {
      bridge.handlers.map_reference = () => reply;
      await search.open_hit(result(kjv), hit(4), true);
      expect(search.status).toBe(status);
      expect([navigation.book, navigation.chapter, navigation.verse]).toEqual(['GEN', 1, null]);
    }
  });
});
