// End-to-end tests of the book downloads: the real orvelle-tamsel, its book sources pointed
// at a loopback stand-in (with its own certificate authority) that trickles the real sample
// lists, driven through the page's bridge.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { startStandIn } from './book_downloads_stand_in.mjs';
import { startDriver } from './driver.mjs';

const inPage = (driver, body, ...args) => driver.executeAsyncScript(body, ...args);

describe('book downloads', { timeout: 120000 }, () => {
  let driver;
  let server;
  let standIn;
  let folder;

  before(async () => {
    folder = mkdtempSync(path.join(os.tmpdir(), 'tamsel-sources-'));
    standIn = await startStandIn(folder, ['--trickle-ms', '40']);
    server = await startDriver({ TAMSEL_TEST_SOURCES: path.join(folder, 'sources.json') });
    driver = await server.session();
  });
  after(async () => {
    await driver?.quit();
    server?.stop();
    standIn?.stdin.end();
    // The stand-in's certificates and books.
    if (folder) rmSync(folder, { recursive: true, force: true });
  });

  test('lists each source while the progress moves, and tells the windows', async () => {
    const result = await inPage(
      driver,
      `const done = arguments[arguments.length - 1];
       const sources = ['Orvelle Tamsel library', 'CrossWire', 'eBible.org', 'Sefaria'];
       let changed = 0;
       __TAMSEL__.listen('book-downloads-changed', () => { changed += 1; }).then(async () => {
         const before = await __TAMSEL__.invoke('book_download_progress');
         const lists = [];
         for (const source of sources) {
           const seen = [];
           let running = true;
           const list = __TAMSEL__.invoke('book_download_action', { action: 'list', id: source })
             .finally(() => { running = false; });
           while (running) {
             const progress = await __TAMSEL__.invoke('book_download_progress');
             if (progress.busy) seen.push(progress.received);
             await new Promise((resolve) => setTimeout(resolve, 50));
           }
           const entries = await list;
           const after = await __TAMSEL__.invoke('book_download_progress');
           lists.push({ source, count: entries.length, sources: [...new Set(entries.map((e) => e.source))],
                        seen, after });
         }
         await new Promise((resolve) => setTimeout(resolve, 300));
         done({ before, lists, changed });
       }, (error) => done({ error: String(error) }));`,
    );
    assert.equal(result.error, undefined);
    assert.deepEqual(result.before, { busy: false, received: 0, total: null, message: '' });
    const counts = Object.fromEntries(result.lists.map((list) => [list.source, list.count]));
    assert.deepEqual(counts, { 'Orvelle Tamsel library': 2, CrossWire: 14, 'eBible.org': 18, Sefaria: 50 });
    for (const list of result.lists) {
      assert.deepEqual(list.sources, [list.source]);
      const moving = new Set(list.seen.filter((received) => received > 0));
      assert.ok(moving.size >= 3, `${list.source}: progress seen ${list.seen}`);
      assert.deepEqual(list.seen, [...list.seen].sort((a, b) => a - b), `${list.source}: ${list.seen}`);
      assert.equal(list.after.busy, false);
      assert.equal(list.after.message, 'Finished');
      assert.equal(list.after.received, list.after.total);
    }
    assert.equal(result.changed, 4);
  });

  test('refuses a second operation while one runs, and cancel stops the first', async () => {
    const result = await inPage(
      driver,
      `const done = arguments[arguments.length - 1];
       const settle = (promise) => promise.then((value) => ({ value }), (error) => ({ error }));
       (async () => {
         const first = settle(__TAMSEL__.invoke('book_download_action', { action: 'list', id: 'CrossWire' }));
         let during;
         for (let tries = 0; tries < 200; tries += 1) {
           during = await __TAMSEL__.invoke('book_download_progress');
           if (during.busy && during.received > 0) break;
           await new Promise((resolve) => setTimeout(resolve, 20));
         }
         const second = await settle(__TAMSEL__.invoke('book_download_action', { action: 'list', id: 'Sefaria' }));
         const still = await __TAMSEL__.invoke('book_download_progress');
         const cancelled = await __TAMSEL__.invoke('cancel_book_download');
         const outcome = await first;
         const after = await __TAMSEL__.invoke('book_download_progress');
         done({ during, second, still, cancelled, outcome, after });
       })().catch((error) => done({ error: String(error) }));`,
    );
    assert.equal(result.error, undefined);
    assert.equal(result.during.busy, true);
    assert.deepEqual(result.second, { error: 'Another book operation is still running' });
    assert.equal(result.still.busy, true);
    assert.equal(result.cancelled, null);
    assert.deepEqual(result.outcome, { error: 'Download cancelled' });
    assert.equal(result.after.busy, false);
    assert.equal(result.after.message, 'Download cancelled');
  });
});
