// End-to-end tests of the Search pane in the real orvelle-tamsel on the built-in KJV: the go-to
// box opens it, a search shows hits per book whose bars add up to the total, pages through the
// results, opens a hit at its verse, cancels a long search, and exports every result.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { binary, startDriver } from './driver.mjs';
import { artifacts, click, pane_state, wait_for } from './reading.mjs';

const kjv = path.join(path.dirname(binary), 'built-in-books', 'bibles', 'kjv.bible');

// What the pane shows, as the user reads it.
const search_state = (driver) =>
  driver.executeScript(`
    const pane = document.querySelector('.search-pane');
    if (!pane) return null;
    const text = (element) => element ? element.textContent.trim() : null;
    return {
      status: text(pane.querySelector('.search-status')),
      busy: pane.dataset.busy === 'true',
      page: text(pane.querySelector('.search-pages span')),
      groups: Array.from(pane.querySelectorAll('.search-group'), (group) => ({
        heading: text(group.querySelector('h2')),
        bars: Array.from(group.querySelectorAll('rect[data-book]'), (bar) => [bar.dataset.book, Number(bar.dataset.count)]),
        hits: Array.from(group.querySelectorAll('.search-hit .hit-open'), text),
        marks: Array.from(group.querySelectorAll('.search-hit mark'), text).slice(0, 20),
      })),
      input: pane.querySelector('input[aria-label="Search query"]').value,
    };`);

async function wait_search(driver, check, message) {
  let last;
  try {
    await driver.wait(async () => {
      last = await search_state(driver);
      return last !== null && check(last);
    }, 90000);
  } catch {
    throw new Error(`${message}: ${JSON.stringify(last)?.slice(0, 2000)}`);
  }
  return last;
}

const set_field = (driver, css, value) =>
  driver.executeScript(
    `const field = document.querySelector(arguments[0]);
     field.value = arguments[1];
     field.dispatchEvent(new Event('input', { bubbles: true }));
     field.dispatchEvent(new Event('change', { bubbles: true }));`,
    css,
    value,
  );

const screenshot = async (driver, name) => {
  mkdirSync(artifacts, { recursive: true });
  writeFileSync(path.join(artifacts, name), await driver.takeScreenshot(), 'base64');
};

describe('search pane', { timeout: 300000, skip: existsSync(kjv) ? false : 'the built-in KJV is not built' }, () => {
  let driver;
  let server;
  let exports;

  before(async () => {
    const data = mkdtempSync(path.join(os.tmpdir(), 'tamsel-search-pane-'));
    exports = path.join(data, 'exports');
    server = await startDriver({ TAMSEL_DATA_DIR: data, TAMSEL_EXPORT_DIR: exports });
    driver = await server.session();
    await driver.wait(
      () => driver.executeScript('return document.documentElement.dataset.ready === "true" && !!document.querySelector(".chapter .verse")'),
      20000,
    );
  });
  after(async () => {
    await driver?.quit();
    server?.stop();
  });

  test('cancel stops a search while the index is built', async () => {
    await driver.executeScript(`window.dispatchEvent(new CustomEvent('study-open', { detail: 'search' }))`);
    await wait_search(driver, () => true, 'the search pane did not open');
    await set_field(driver, '.search-pane input[aria-label="Search query"]', 'God');
    await click(driver, '.search-form button[type="submit"]');
    await wait_search(driver, (state) => /^Indexing KJV: /.test(state.status ?? ''), 'no indexing progress');
    await click(driver, '.search-form .cancel');
    const state = await wait_search(driver, (state) => !state.busy, 'the search did not stop');
    assert.equal(state.status, 'Search cancelled');
    assert.deepEqual(state.groups, []);
    // The native search answers "Search cancelled" too; the pane has moved on and ignores it.
    await new Promise((resolve) => setTimeout(resolve, 1000));
    assert.equal((await search_state(driver)).status, 'Search cancelled');
  });

  test('the go-to box searches "love": bars add up to the total, pages, marks', async () => {
    await driver.executeScript(`
      const box = document.querySelector('input[placeholder^="John 3:16"]');
      box.value = 'love';
      box.dispatchEvent(new Event('input', { bubbles: true }));`);
    await driver.executeScript(`
      const box = document.querySelector('input[placeholder^="John 3:16"]');
      box.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));`);
    const state = await wait_search(driver, (state) => /^[\d,]+ results$/.test(state.status ?? '') && !state.busy, 'the search did not finish');
    assert.equal(state.input, 'love');
    const total = Number(state.status.replace(/\D/g, ''));
    assert.ok(total > 200, state.status);
    assert.equal(state.groups.length, 1);
    assert.equal(state.groups[0].heading, `King James Version · ${total.toLocaleString('en')} results`);
    assert.equal(state.groups[0].bars.reduce((sum, [, count]) => sum + count, 0), total);
    assert.equal(state.groups[0].hits.length, 200);
    assert.equal(state.groups[0].hits[0], 'Genesis 27:4');
    assert.ok(state.groups[0].marks.every((mark) => /^love$/i.test(mark)), JSON.stringify(state.groups[0].marks));
    assert.equal(state.page, `Page 1 of ${Math.ceil(total / 200)}`);
    await screenshot(driver, 'search-pane-love.png');

    await click(driver, '.search-pages button', 'Next results');
    const next = await wait_search(driver, (state) => state.page?.startsWith('Page 2') && !state.busy && state.groups.length === 1, 'page 2 did not show');
    assert.equal(next.groups[0].hits.length, Math.min(200, total - 200));
    assert.notEqual(next.groups[0].hits[0], 'Genesis 27:4');
    await click(driver, '.search-pages button', 'Previous results');
    await wait_search(driver, (state) => state.page?.startsWith('Page 1') && !state.busy && state.groups[0]?.hits[0] === 'Genesis 27:4', 'page 1 did not come back');
  });

  test('a hit opens its passage at its verse', async () => {
    await click(driver, '.search-hit .hit-open', 'Genesis 27:4');
    const reading = await wait_for(driver, (state) => state.caption === 'Genesis 27' && state.selected.length > 0, 'Genesis 27:4 did not open');
    assert.deepEqual(reading.selected, [4]);
  });

  test('export writes every result as tab-separated and plain text', async () => {
    const state = await search_state(driver);
    const total = Number(state.status.replace(/\D/g, ''));
    await click(driver, '.search-tools button', 'Export tab-separated text');
    const done = await wait_search(driver, (state) => /^Exported to /.test(state.status ?? ''), 'the export did not finish');
    const file = done.status.slice('Exported to '.length);
    assert.equal(path.dirname(file), exports);
    const lines = readFileSync(file, 'utf8').split('\n');
    assert.equal(lines[0], 'Module\tReference\tVerse');
    assert.equal(lines.at(-1), '');
    assert.equal(lines.length, total + 2);
    assert.match(lines.find((line) => line.includes('\tGenesis 27:4\t')), /^King James Version\tGenesis 27:4\tAnd make me savoury meat, such as I love/);
    assert.ok(lines.slice(1, -1).every((line) => line.split('\t').length === 3));

    await click(driver, '.search-tools button', 'Export plain text');
    await wait_search(driver, (state) => /^Exported to .*\.txt$/.test(state.status ?? ''), 'the plain export did not finish');
    const plain = readdirSync(exports).find((name) => name.endsWith('.txt'));
    const text = readFileSync(path.join(exports, plain), 'utf8').split('\n');
    assert.equal(text.length, total + 1);
    assert.match(text.find((line) => line.includes(' — Genesis 27:4 — ')), /^King James Version — Genesis 27:4 — And make me savoury meat/);
  });

  test('a dictionary hit opens the Dictionary pane at its entry', async () => {
    await driver.executeScript(`
      document.querySelector('.search-options').open = true;
      const select = document.querySelector('select[aria-label="Search modules"]');
      for (const option of select.options) option.selected = /Nave/.test(option.textContent);
      select.dispatchEvent(new Event('change', { bubbles: true }));`);
    await set_field(driver, '.search-pane input[aria-label="Search query"]', 'chamberlain');
    await click(driver, '.search-form button[type="submit"]');
    const state = await wait_search(driver, (state) => /^[\d,]+ results$/.test(state.status ?? '') && !state.busy && state.groups.length === 1, 'the dictionary search did not finish');
    assert.match(state.groups[0].heading, /^Nave/);
    assert.ok(state.groups[0].hits.includes('ABAGTHA'), JSON.stringify(state.groups[0].hits));
    await click(driver, '.search-hit .hit-open', 'ABAGTHA');
    // The heading shows the key at once; the entry's text follows when its reply arrives.
    await driver.wait(
      () =>
        driver.executeScript(
          `const entry = document.querySelector('section[data-pane="dictionary"] .dictionary-entry');
           return entry?.querySelector('h3')?.textContent === 'ABAGTHA' && /A Persian chamberlain/.test(entry.textContent);`,
        ),
      20000,
      'the Dictionary pane did not open ABAGTHA',
    );
    const entry = await driver.executeScript(`return document.querySelector('section[data-pane="dictionary"] .dictionary-entry').textContent`);
    assert.match(entry, /A Persian chamberlain Es 1:10/);
  });
});
