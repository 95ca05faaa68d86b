// End-to-end tests of the Parallel Bibles and Comparison panes in the real orvelle-tamsel: six
// columns of Bibles with different numbering align on Malachi 4 (chapter 4 in the English
// numbering, 3:19-24 in the original), the numbering notice shows where correspondence is not
// known, a column comes out and back with undo, and word differences are marked.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';

import { binary, startDriver } from './driver.mjs';
import { artifacts, click, fixture_data_folder, wait_for } from './reading.mjs';

const kjv = path.join(path.dirname(binary), 'built-in-books', 'bibles', 'kjv.bible');

const grid = (driver) =>
  driver.executeScript(`
    const pane = document.querySelector('.parallel-pane');
    if (!pane) return null;
    const headings = Array.from(pane.querySelectorAll('.comparison-heading'));
    const cells = Array.from(pane.querySelectorAll('.aligned-verse'));
    const width = headings.length;
    const rows = [];
    for (let i = 0; i < cells.length; i += width) rows.push(cells.slice(i, i + width).map((cell) => cell.textContent.trim().replace(/\\s+/g, ' ')));
    return {
      ready: pane.dataset.ready === 'true',
      columns: headings.map((heading) => heading.querySelector('select').selectedOptions[0]?.textContent ?? ''),
      notices: headings.map((heading) => !!heading.querySelector('.numbering-notice')),
      removable: headings.map((heading) => !heading.querySelector('.remove-column').disabled),
      add: !pane.querySelector('.parallel-tools button').disabled,
      error: pane.querySelector('.parallel-error')?.textContent ?? '',
      rows,
    };`);

async function wait_grid(driver, check, message) {
  let last;
  try {
    await driver.wait(async () => (last = await grid(driver)) !== null && check(last), 20000);
  } catch {
    throw new Error(`${message}: ${JSON.stringify(last)}`);
  }
  return last;
}

const choose = (driver, index, title) =>
  driver.executeScript(
    `const select = document.querySelectorAll('.parallel-pane .comparison-heading select')[arguments[0]];
     const option = Array.from(select.options).find((o) => o.textContent === arguments[1]);
     select.value = option.value;
     select.dispatchEvent(new Event('change', { bubbles: true }));`,
    index,
    title,
  );

const screenshot = async (driver, name) => {
  mkdirSync(artifacts, { recursive: true });
  writeFileSync(path.join(artifacts, name), await driver.takeScreenshot(), 'base64');
};

describe('parallel and comparison panes', { timeout: 240000, skip: existsSync(kjv) ? false : 'the built-in KJV is not built' }, () => {
  let driver;
  let server;

  before(async () => {
    const data = fixture_data_folder();
    // A copy of the English Bible whose numbering is named by its source alone: how it
    // corresponds to other numberings is not known.
    const source = path.join(data.folder, 'modules', 'bibles', 'test-src.bible');
    copyFileSync(data.english, source);
    execFileSync('sqlite3', [source, "UPDATE module SET id = 'test-src', title = 'Tamsel Source Numbering Test', short_name = 'TSN', versification = 'source-specific'"]);
    server = await startDriver({ TAMSEL_DATA_DIR: data.folder });
    driver = await server.session();
    await driver.wait(
      () => driver.executeScript('return document.documentElement.dataset.ready === "true" && !!document.querySelector(".chapter .verse")'),
      20000,
    );
    await click(driver, '[role="tab"]', 'TET');
    await wait_for(driver, (state) => state.tabs.some(([name, selected]) => name === 'TET' && selected === 'true'), 'TET did not become the current Bible');
    await driver.executeScript(`
      const box = document.querySelector('input[placeholder^="John 3:16"]');
      box.value = 'Malachi 4';
      box.dispatchEvent(new Event('input', { bubbles: true }));
      box.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));`);
    await wait_for(driver, (state) => state.caption === 'Malachi 4', 'Malachi 4 did not open');
    await driver.executeScript(`window.dispatchEvent(new CustomEvent('study-open', { detail: 'parallel' }))`);
    await wait_grid(driver, () => true, 'the parallel pane did not open');
  });
  after(async () => {
    await driver?.quit();
    server?.stop();
  });

  test('six Bibles of different numbering align with the notice where it applies', async () => {
    for (let step = 0; step < 4; step += 1) await click(driver, '.parallel-tools button', 'Add Bible');
    const titles = ['Tamsel English Test', 'Tamsel Original Numbering Test', 'King James Version', 'Tamsel Source Numbering Test', 'Tamsel Original Numbering Test', 'Tamsel English Test'];
    for (const [index, title] of titles.entries()) await choose(driver, index, title);
    const state = await wait_grid(driver, (state) => state.ready && state.columns.join('|') === titles.join('|') && state.rows.length === 6, 'the columns did not align');
    assert.equal(state.add, false);
    assert.deepEqual(state.notices, [false, false, false, true, false, false]);
    assert.equal(state.error, '');
    const first = state.rows[0];
    assert.match(first[0], /^Malachi 4:1 1 eng Malachi 4:1$/);
    assert.match(first[1], /^Malachi 4:1 19 org Malachi 3:19$/);
    assert.match(first[2], /^Malachi 4:1 1 For, behold, the day cometh/);
    assert.match(first[3], /^Malachi 4:1 1 eng Malachi 4:1$/);
    assert.match(state.rows[5][1], /org Malachi 3:24$/);
    await screenshot(driver, 'parallel-six-bibles.png');
  });

  test('a removed column comes back at its place with undo', async () => {
    await driver.executeScript(`document.querySelectorAll('.parallel-pane .remove-column')[2].click()`);
    let state = await wait_grid(driver, (state) => state.columns.length === 5 && state.ready && state.rows.length === 6, 'the column did not go');
    assert.ok(!state.columns.includes('King James Version'));
    assert.equal(state.add, true);
    await click(driver, '.undo-bar button', 'Undo');
    state = await wait_grid(driver, (state) => state.columns.length === 6 && state.ready, 'the column did not come back');
    assert.equal(state.columns[2], 'King James Version');
    for (let step = 0; step < 4; step += 1) await driver.executeScript(`document.querySelectorAll('.parallel-pane .remove-column')[0].click()`);
    state = await wait_grid(driver, (state) => state.columns.length === 2 && state.ready, 'the columns did not come down to two');
    assert.deepEqual(state.removable, [false, false]);
  });

  test('the comparison pane marks the words two Bibles do not share', async () => {
    await driver.executeScript(`window.dispatchEvent(new CustomEvent('study-open', { detail: 'comparison' }))`);
    await click(driver, '.chapter .verse[data-verse="1"] .verse-text');
    await driver.wait(() => driver.executeScript(`const view = document.querySelector('[data-study="comparison"]'); return view && view.dataset.ready === 'true' && view.querySelectorAll('article.compared').length === 4`), 20000);
    await driver.executeScript(`document.querySelector('[data-study="comparison"] input[type="checkbox"]').click()`);
    const marks = await driver.executeScript(`
      const view = document.querySelector('[data-study="comparison"]');
      const [first, second] = view.querySelectorAll('.difference-choices select');
      const option = Array.from(first.options).find((o) => o.textContent === 'Tamsel English Test');
      first.value = option.value;
      first.dispatchEvent(new Event('change', { bubbles: true }));
      return new Promise((resolve) => requestAnimationFrame(() => {
        const other = Array.from(second.options).find((o) => o.textContent === 'Tamsel Original Numbering Test');
        second.value = other.value;
        second.dispatchEvent(new Event('change', { bubbles: true }));
        requestAnimationFrame(() => resolve({
          seconds: Array.from(second.options, (o) => o.textContent),
          marked: Array.from(view.querySelectorAll('article.compared'), (a) => [a.querySelector('h3').textContent, Array.from(a.querySelectorAll('mark'), (m) => m.textContent)]),
        }));
      }));`);
    assert.ok(!marks.seconds.includes('Tamsel English Test'));
    const marked = Object.fromEntries(marks.marked);
    assert.deepEqual(marked['Tamsel English Test'], ['eng', '4:1']);
    assert.deepEqual(marked['Tamsel Original Numbering Test'], ['org', '3:19']);
    assert.deepEqual(marked['King James Version'], []);
    await screenshot(driver, 'comparison-differences.png');
  });
});
