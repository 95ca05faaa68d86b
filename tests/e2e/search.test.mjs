// End-to-end tests of module search: the real orvelle-tamsel under Xvfb, called through the
// page's bridge on a copy of the built-in KJV in the data folder.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { binary, startDriver } from './driver.mjs';

const inPage = (driver, body, ...args) => driver.executeAsyncScript(body, ...args);
const builtinKjv = path.join(path.dirname(binary), 'built-in-books', 'bibles', 'kjv.bible');

// Starts a search in the page; its progress messages and its answer are kept on the page.
const startSearch = (driver, name, key, query) =>
  driver.executeScript(
    `const [name, key, query] = arguments;
     const run = { messages: [], done: false };
     window.searches = window.searches || {};
     window.searches[name] = run;
     const progress = new window.__TAMSEL__.Channel((message) => run.messages.push(message));
     window.__TAMSEL__.invoke('search_module', { key, query, progress }).then(
       (value) => Object.assign(run, { done: true, ok: true, value }),
       (error) => Object.assign(run, { done: true, ok: false, error: String(error) }));`,
    name,
    key,
    query,
  );
const searchState = (driver, name) => driver.executeScript('return window.searches[arguments[0]]', name);
async function finished(driver, name) {
  let state;
  await driver.wait(async () => (state = await searchState(driver, name)).done, 60000, `search ${name} did not answer`);
  return state;
}

describe('module search', { timeout: 180000, skip: existsSync(builtinKjv) ? false : 'the built-in KJV is not built' }, () => {
  let driver;
  let server;
  let key;

  before(async () => {
    const data = mkdtempSync(path.join(os.tmpdir(), 'tamsel-search-'));
    mkdirSync(path.join(data, 'modules', 'bibles'), { recursive: true });
    key = path.join(data, 'modules', 'bibles', 'kjv.bible');
    copyFileSync(builtinKjv, key);
    server = await startDriver({ TAMSEL_DATA_DIR: data, TAMSEL_EXPORT_DIR: path.join(data, 'exports') });
    driver = await server.session();
    await driver.wait(
      () => driver.executeScript('return document.documentElement.dataset.ready === "true"'),
      20000,
    );
  });
  after(async () => {
    await driver?.quit();
    server?.stop();
  });

  test('cancel from the same window stops a search while it indexes', async () => {
    await startSearch(driver, 'cancelled', key, { text: 'God' });
    await driver.wait(async () => (await searchState(driver, 'cancelled')).messages.length > 0, 20000);
    await inPage(driver, `window.__TAMSEL__.invoke('cancel_search', {}).then(arguments[arguments.length - 1]);`);
    const state = await finished(driver, 'cancelled');
    assert.equal(state.ok, false);
    assert.equal(state.error, 'Search cancelled');
  });

  test('a search builds the index with progress in order and answers', async () => {
    await startSearch(driver, 'first', key, { text: 'God', limit: 5 });
    const state = await finished(driver, 'first');
    assert.equal(state.ok, true, state.error);
    const indexing = state.messages.filter((m) => m.stage === 'Indexing').map((m) => m.count);
    const searching = state.messages.filter((m) => m.stage === 'Searching').map((m) => m.count);
    // Every Indexing message comes before every Searching one.
    assert.deepEqual(state.messages.slice(0, indexing.length).map((m) => m.stage), indexing.map(() => 'Indexing'));
    assert.equal(indexing[0], 0);
    assert.ok(indexing.at(-1) > 31000 && indexing.at(-1) % 500 !== 0);
    assert.deepEqual(indexing.slice(1, 4), [500, 1000, 1500]);
    assert.equal(searching.at(-1), state.value.total);
    assert.ok(state.value.total > 3000);
    assert.equal(Object.values(state.value.books).reduce((a, b) => a + b, 0), state.value.total);
    assert.equal(state.value.hits.length, 5);
    assert.deepEqual(state.value.hits[0].reference, { book: 'GEN', chapter: 1, verse: 1, part: '' });
  });

  test('a second search of the same module reuses the index', async () => {
    await startSearch(driver, 'second', key, { text: 'H430', range: 'Torah' });
    const state = await finished(driver, 'second');
    assert.equal(state.ok, true, state.error);
    assert.deepEqual(state.messages.filter((m) => m.stage === 'Indexing'), []);
    assert.ok(state.messages.length > 0);
    assert.deepEqual(Object.keys(state.value.books).sort(), ['DEU', 'EXO', 'GEN', 'LEV', 'NUM']);
  });

  // The hits' markup and text travel beside the reply's JSON text, those with characters beyond
  // ASCII (Genesis 17:23's pilcrow and apostrophe) in it: each must reach the page as stored,
  // in its place among the members.
  test('a page of hits carries each verse\'s markup and text as stored', async () => {
    await startSearch(driver, 'stored', key, { text: 'God', range: 'Gen 17', limit: 200 });
    const state = await finished(driver, 'stored');
    assert.equal(state.ok, true, state.error);
    const chapter = await inPage(
      driver,
      `const [key, done] = arguments;
       window.__TAMSEL__.invoke('read_chapter', { key, book: 'GEN', chapter: 17 }).then(done, (e) => done(String(e)));`,
      key,
    );
    const stored = new Map(chapter.map((verse) => [verse.reference.verse, verse.markup]));
    const hits = state.value.hits;
    assert.ok(hits.length > 5);
    assert.ok(hits.some((hit) => /[^\x00-\x7f]/.test(hit.markup)) && hits.some((hit) => !/[^\x00-\x7f]/.test(hit.markup)));
    // The members' order as the page sees it (the driver's copy of a value keeps no order).
    const orders = await driver.executeScript(
      "return window.searches.stored.value.hits.map((hit) => Object.keys(hit).join(' '))",
    );
    assert.deepEqual(new Set(orders), new Set(['reference label markup text']));
    for (const hit of hits) {
      assert.equal(hit.markup, stored.get(hit.reference.verse), `GEN 17:${hit.reference.verse}`);
      assert.ok(hit.text.includes('God') && !hit.text.includes('<'), hit.text);
    }
    const pilcrow = hits.find((hit) => hit.reference.verse === 23);
    assert.match(pilcrow.markup, /\u00b6.*\u2019/);
  });

  test('exports go to a new file and the chooser answers', async () => {
    const written = await inPage(
      driver,
      `const done = arguments[arguments.length - 1];
       window.__TAMSEL__.invoke('export_search', { text: 'GEN 1:1\\tIn the beginning', tabSeparated: true }).then(done, (e) => done(String(e)));`,
    );
    assert.match(path.basename(written), /^Orvelle-Tamsel-search-[A-Za-z0-9]{6}\.tsv$/);
    assert.equal(readFileSync(written, 'utf8'), 'GEN 1:1\tIn the beginning');
  });
});
