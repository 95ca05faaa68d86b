// @vitest-environment jsdom
import { beforeEach, describe, expect, test } from 'vitest';
import type { CatalogEntry } from '../../lib/commands/book_downloads';
import { commentary_request, dictionary_request } from '../../lib/pane_requests.svelte';
import { install_bridge, settle, type FakeBridge } from '../../lib/testing/bridge';
import {
  cancel_operation,
  choose_entry,
  choose_source,
  downloads,
  install_entry,
  load_editions,
  load_list,
  poll_progress,
} from './book_downloads.svelte';
import { choices, filter_entries, no_filters, size_line, start_text } from './book_list';

const entry = (fields: Partial<CatalogEntry>): CatalogEntry => ({
  id: 'x',
  name: 'X',
  language: 'en',
  direction: 'ltr',
  kind: 'bible',
  source: 'Sefaria',
  licence: 'Public domain',
  url: 'https://example.invalid/x.zip',
  size: null,
  size_note: 'Size not supplied',
  checksum: null,
  source_id: 'x',
  version: '',
  links_url: null,
  checksums_url: '',
  file: '',
  notes: '',
  ...fields,
});

const genesis = entry({ id: 'gen', name: 'Genesis', language: 'he', kind: 'bible', url: '' });
const rashi = entry({ id: 'rashi', name: 'Rashi on Genesis', language: 'he', kind: 'commentary' });
const jastrow = entry({ id: 'jastrow', name: 'Jastrow', language: 'en', kind: 'dictionary' });
const web = entry({ id: 'web', name: 'World English Bible', source: 'eBible.org' });
const loaded = [genesis, rashi, jastrow, web];

// A reply the test answers when it chooses, to stand in for a slow source.
function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((yes, no) => ((resolve = yes), (reject = no)));
  return { promise, resolve, reject };
}

let bridge: FakeBridge;

beforeEach(() => {
  bridge = install_bridge({});
  Object.assign(downloads, {
    open: true,
    source: 'Sefaria',
    entries: [],
    filters: no_filters(),
    selected: null,
    busy: false,
    received: 0,
    total: null,
    status: start_text,
  });
});

describe('the list', () => {
  test('filters by source, language, kind and trimmed lower-case name', () => {
    const cases: [Partial<ReturnType<typeof no_filters>>, string[]][] = [
      [{}, ['gen', 'rashi', 'jastrow']],
      [{ language: 'he' }, ['gen', 'rashi']],
      [{ kind: 'commentary' }, ['rashi']],
      [{ search: '  GENESIS ' }, ['gen', 'rashi']],
      [{ search: 'genesis', kind: 'bible' }, ['gen']],
      [{ language: 'fr' }, []],
    ];
    for (const [filters, ids] of cases)
      expect(filter_entries(loaded, 'Sefaria', { ...no_filters(), ...filters }).map((e) => e.id), JSON.stringify(filters)).toEqual(ids);
  });

  test('offers each language and kind once, sorted', () => {
    expect(choices(loaded, 'language')).toEqual(['en', 'he']);
    expect(choices(loaded, 'kind')).toEqual(['bible', 'commentary', 'dictionary']);
  });

  test('a size of null shows only its note; a known size is grouped before the note', () => {
    expect(size_line(entry({ size: null, size_note: 'Size not supplied' }))).toBe('Size not supplied');
    expect(size_line(entry({ size: 1234567, size_note: 'Download size' }))).toBe(`${(1234567).toLocaleString()} bytes — Download size`);
  });
});

describe('loading', () => {
  test('a reply becomes the list and clears the selection and filters', async () => {
    downloads.selected = web;
    downloads.filters = { search: 'x', language: 'en', kind: 'bible' };
    bridge.handlers.book_download_action = () => loaded;
    const running = load_list();
    expect([downloads.busy, downloads.status]).toEqual([true, 'Loading book list…']);
    await running;
    expect(bridge.calls[0]).toEqual({ cmd: 'book_download_action', args: { action: 'list', id: 'Sefaria' } });
    expect(downloads.entries).toEqual(loaded);
    expect([downloads.selected, downloads.filters, downloads.busy]).toEqual([null, no_filters(), false]);
    expect(downloads.status).toBe('4 books or editions. Choose one to see its licence and source.');
  });

  test('an empty reply says no free editions were found', async () => {
    bridge.handlers.book_download_action = () => [];
    await load_editions(genesis);
    expect(bridge.calls[0].args).toEqual({ action: 'editions', id: 'gen' });
    expect(downloads.status).toBe('No editions with a supported free-use licence were found.');
  });

  test('a failure shows its text and keeps the list, the filters and the selection', async () => {
    downloads.entries = loaded;
    downloads.selected = rashi;
    downloads.filters = { search: 'ra', language: '', kind: '' };
    bridge.handlers.book_download_action = () => {
      throw 'Sefaria changed its book list. Please try again later';
    };
    await load_list();
    expect(downloads.status).toBe('Sefaria changed its book list. Please try again later');
    expect([downloads.entries, downloads.selected?.id, downloads.filters.search, downloads.busy]).toEqual([loaded, 'rashi', 'ra', false]);
  });

  test('changing the source clears the selection and the filters', () => {
    downloads.selected = rashi;
    downloads.filters = { search: 'ra', language: 'he', kind: 'commentary' };
    choose_source('CrossWire');
    expect([downloads.source, downloads.selected, downloads.filters]).toEqual(['CrossWire', null, no_filters()]);
  });
});

describe('choosing', () => {
  test('an entry with an address is replaced by its details; a work is only selected', async () => {
    const detailed = { ...rashi, size: 2048, size_note: 'Download size' };
    bridge.handlers.book_download_action = () => detailed;
    await choose_entry(genesis);
    expect([downloads.selected?.id, bridge.calls.length]).toEqual(['gen', 0]);
    const running = choose_entry(rashi);
    expect([downloads.selected, downloads.busy]).toEqual([rashi, true]);
    await running;
    expect(bridge.calls[0].args).toEqual({ action: 'details', id: 'rashi' });
    expect([downloads.selected, downloads.busy]).toEqual([detailed, false]);
  });

  test('a failed details call keeps the chosen entry and shows the text', async () => {
    bridge.handlers.book_download_action = () => {
      throw 'Choose a book again';
    };
    await choose_entry(rashi);
    expect([downloads.selected, downloads.status, downloads.busy]).toEqual([rashi, 'Choose a book again', false]);
  });
});

describe('progress and cancel', () => {
  test('polls only while busy, takes the counts and shows only the later steps', async () => {
    let progress = { busy: true, received: 10, total: 100, message: 'Contacting the source…' };
    bridge.handlers.book_download_progress = () => progress;
    await poll_progress();
    expect(bridge.count('book_download_progress')).toBe(0);
    const reply = deferred<CatalogEntry[]>();
    bridge.handlers.book_download_action = () => reply.promise;
    const running = load_list();
    await poll_progress();
    expect([downloads.received, downloads.total, downloads.status]).toEqual([10, 100, 'Loading book list…']);
    progress = { busy: true, received: 50, total: 100, message: 'Checking the downloaded book…' };
    await poll_progress();
    expect([downloads.received, downloads.status]).toEqual([50, 'Checking the downloaded book…']);
    reply.resolve([]);
    await running;
  });

  test('a reply from before the operation began on the native side keeps the fresh counts', async () => {
    // The last operation's end, still held natively while the new one waits for its worker.
    bridge.handlers.book_download_progress = () => ({ busy: false, received: 11067, total: 11067, message: 'Done' });
    const reply = deferred<CatalogEntry[]>();
    bridge.handlers.book_download_action = () => reply.promise;
    const running = load_list();
    await poll_progress();
    expect([downloads.received, downloads.total, downloads.status]).toEqual([0, null, 'Loading book list…']);
    reply.resolve([]);
    await running;
  });

  test('a progress reply that arrives after the operation ended changes nothing', async () => {
    const reply = deferred<CatalogEntry[]>();
    const late = deferred<unknown>();
    bridge.handlers.book_download_action = () => reply.promise;
    bridge.handlers.book_download_progress = () => late.promise;
    const running = load_list();
    const poll = poll_progress();
    reply.resolve(loaded);
    await running;
    // The next operation has begun by the time the old reply lands; it is still not its own.
    const next = deferred<CatalogEntry[]>();
    bridge.handlers.book_download_action = () => next.promise;
    const again = load_list();
    late.resolve({ busy: false, received: 999, total: 999, message: 'Converting and checking the book…' });
    await poll;
    expect([downloads.received, downloads.total, downloads.status]).toEqual([0, null, 'Loading book list…']);
    next.resolve([]);
    await again;
  });

  test('cancel says so at once, and the command’s own error then replaces it', async () => {
    const reply = deferred<CatalogEntry[]>();
    bridge.handlers.book_download_action = () => reply.promise;
    bridge.handlers.cancel_book_download = () => {
      reply.reject('Download cancelled');
      return null;
    };
    const running = load_list();
    cancel_operation();
    expect(downloads.status).toBe('Cancelling…');
    await running;
    expect([bridge.count('cancel_book_download'), downloads.status, downloads.busy]).toEqual([1, 'Download cancelled', false]);
  });
});

describe('installing', () => {
  test('a refused install shows the text and keeps the dialog open', async () => {
    bridge.handlers.book_download_action = () => {
      throw 'The book checksum did not match. Nothing was installed';
    };
    const running = install_entry(web);
    expect(downloads.status).toBe('Downloading…');
    await running;
    expect(bridge.calls.map((call) => call.cmd)).toEqual(['book_download_action']);
    expect([downloads.status, downloads.open, downloads.busy]).toEqual([
      'The book checksum did not match. Nothing was installed',
      true,
      false,
    ]);
  });

  // Each kind opens where it is read: entries at their first key (none for an empty
  // dictionary), a commentary by its key.
  test.each([
    { kind: 'dictionary', keys: [], pane: 'dictionary', title: '' },
    { kind: 'topics', keys: ['Aaron', 'Abel'], pane: 'topics', title: 'Aaron' },
    { kind: 'book', keys: ['Preface'], pane: 'topics', title: 'Preface' },
    { kind: 'commentary', keys: null, pane: 'commentary', title: null },
  ])('an installed $kind rescans the modules, opens its pane and closes the dialog', async (c) => {
    const opened: string[] = [];
    const listen = (event: Event) => opened.push((event as CustomEvent).detail);
    window.addEventListener('study-open', listen);
    const key = `/m/x/jastrow.${c.kind}`;
    bridge.handlers.book_download_action = () => ({ path: key, id: 'jastrow', reference: null });
    bridge.handlers.rescan_modules = () => null;
    bridge.handlers.study_query = () => c.keys;
    bridge.handlers.module_catalog = () => ({
      built_in: [],
      modules: [{ key, metadata: { id: 'jastrow', kind: c.kind }, books: [] }],
      refused: [],
    });
    const requests = [dictionary_request.serial, commentary_request.serial];
    await install_entry(jastrow);
    await settle();
    window.removeEventListener('study-open', listen);
    const keys_asked = c.keys === null ? [] : ['study_query'];
    expect(bridge.calls.map((call) => call.cmd)).toEqual(['book_download_action', 'rescan_modules', 'module_catalog', ...keys_asked]);
    expect(opened).toEqual([c.pane]);
    if (c.title === null) {
      expect([commentary_request.key, commentary_request.serial]).toEqual([key, requests[1] + 1]);
    } else {
      expect([dictionary_request.key, dictionary_request.title, dictionary_request.serial]).toEqual([key, c.title, requests[0] + 1]);
    }
    expect([downloads.open, downloads.status]).toEqual([false, 'Book installed. The original file remains in your downloads folder.']);
  });
});
