// End-to-end tests of the book downloads dialog: the real orvelle-tamsel with its book sources
// pointed at the loopback stand-in, which trickles each list so that the progress row can be
// watched and an operation cancelled in between; driven through the dialog's own controls
// and real key presses.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { startStandIn } from './book_downloads_stand_in.mjs';
import { startDriver, until } from './driver.mjs';
import { artifacts, click, screenshot } from './reading.mjs';
import { Key } from './workspace.mjs';

const sources = { 'Orvelle Tamsel library': 2, CrossWire: 14, 'eBible.org': 18, Sefaria: 50 };

// What the dialog shows right now.
function dialog_state(driver) {
  return driver.executeScript(`
    const dialog = document.querySelector('dialog.book-downloads');
    const text = (css) => dialog.querySelector(css)?.textContent.trim() ?? null;
    const options = (label) => Array.from(Array.from(dialog.querySelectorAll('label'))
      .find((l) => l.firstChild.textContent.trim() === label).querySelectorAll('option')).map((o) => o.textContent);
    return {
      open: dialog.open,
      status: text('[role=status]'),
      source: dialog.querySelector('select').value,
      results: Array.from(dialog.querySelectorAll('[aria-label="Available books"] button')).map((b) => ({
        name: b.querySelector('.entry-name').textContent, line: b.querySelector('.entry-line').textContent,
        active: b.classList.contains('active'), disabled: b.disabled })),
      languages: options('Language'),
      kinds: options('Kind'),
      details: dialog.querySelector('[aria-label="Book details"] h3') ? {
        name: text('[aria-label="Book details"] h3'),
        source: text('.details-source'),
        size: text('.details-size'),
        licence: text('.details-licence'),
        action: text('.details-action'),
      } : null,
      progress: !!dialog.querySelector('.download-progress'),
      closeDisabled: dialog.querySelector('[aria-label="Close book downloads"]').disabled,
    };`);
}

const untilDialog = (driver, accept, what, ms = 15000) => until(() => dialog_state(driver), what, ms, accept);

async function choose_source(driver, source) {
  await driver.executeScript(
    `const select = document.querySelector('dialog.book-downloads select');
     select.value = arguments[0];
     select.dispatchEvent(new Event('change', { bubbles: true }));`,
    source,
  );
}

// Presses "Load book list" and samples the progress row every 30 ms until it goes away.
function load_watching_progress(driver) {
  return driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    const dialog = document.querySelector('dialog.book-downloads');
    const button = Array.from(dialog.querySelectorAll('button')).find((b) => b.textContent.trim() === 'Load book list');
    button.click();
    const seen = [];
    const sample = () => {
      const row = dialog.querySelector('.download-progress');
      if (!row) return done({ seen, disabled: seen.length > 0 && seen.every((s) => s.disabled) });
      const bar = row.querySelector('progress');
      seen.push({
        received: row.querySelector('.progress-received').textContent,
        value: bar.hasAttribute('value') ? bar.value : null, max: bar.hasAttribute('value') ? bar.max : null,
        cancel: !!Array.from(row.querySelectorAll('button')).find((b) => b.textContent.trim() === 'Cancel'),
        disabled: button.disabled && dialog.querySelector('select').disabled,
      });
      setTimeout(sample, 30);
    };
    sample();`);
}

// A screenshot taken at once, while an operation still runs.
async function snapshot(driver, name) {
  mkdirSync(artifacts, { recursive: true });
  writeFileSync(path.join(artifacts, name), Buffer.from(await driver.takeScreenshot(), 'base64'));
}

const received_number = (text) => Number(text.replace(/ bytes received$/, '').replace(/[^0-9]/g, ''));

describe('the book downloads dialog', { timeout: 180000 }, () => {
  let driver;
  let server;
  let standIn;
  let folder;

  before(async () => {
    folder = mkdtempSync(path.join(os.tmpdir(), 'tamsel-sources-'));
    standIn = await startStandIn(folder, ['--trickle-ms', '100']);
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

  test('opens from the header and lists each source while its progress moves', async () => {
    await click(driver, 'header button', 'Download books');
    let state = await untilDialog(driver, (s) => s.open, 'the dialog to open');
    assert.equal(state.status, 'Choose a source, then load its book list.');
    assert.equal(state.source, 'Orvelle Tamsel library');
    assert.deepEqual([state.results, state.languages, state.kinds], [[], ['All languages'], ['All kinds']]);
    await screenshot(driver, 'book-downloads-open.png');

    for (const [source, count] of Object.entries(sources)) {
      await choose_source(driver, source);
      const { seen, disabled } = await load_watching_progress(driver);
      state = await dialog_state(driver);
      assert.equal(state.status, `${count} books or editions. Choose one to see its licence and source.`, source);
      assert.equal(state.results.length, count, source);
      assert.ok(state.results.every((entry) => entry.line.endsWith(` · ${source}`) && !entry.disabled), source);
      assert.deepEqual(state.languages.slice(1), [...state.languages.slice(1)].sort(), source);
      assert.equal(new Set(state.languages).size, state.languages.length, source);
      // The trickled list shows the bar and a growing count, with Cancel, while the
      // controls that would start another operation stay disabled.
      const counts = seen.map((sample) => received_number(sample.received));
      assert.ok(new Set(counts.filter((n) => n > 0)).size >= 3, `${source}: ${JSON.stringify(seen)}`);
      assert.deepEqual(counts, [...counts].sort((a, b) => a - b), source);
      assert.ok(seen.every((sample) => sample.cancel) && disabled, source);
      assert.ok(seen.some((sample) => sample.max !== null && sample.value > 0), `${source}: the bar never knew its total`);
      assert.equal(state.progress, false);
    }
    await screenshot(driver, 'book-downloads-sefaria.png');
  });

  test('filters the list, and changing the source clears the filters', async () => {
    await driver.executeScript(
      `const input = document.querySelector('dialog.book-downloads input[type=search]');
       input.value = '  GENESIS ';
       input.dispatchEvent(new Event('input', { bubbles: true }));`,
    );
    let state = await dialog_state(driver);
    assert.ok(state.results.length > 0 && state.results.length < 50, JSON.stringify(state.results));
    assert.ok(state.results.every((entry) => entry.name.toLowerCase().includes('genesis')));
    await choose_source(driver, 'CrossWire');
    state = await dialog_state(driver);
    // The loaded list still holds Sefaria's books, so the other source shows none.
    assert.deepEqual(state.results, []);
    const search = await driver.executeScript(`return document.querySelector('dialog.book-downloads input[type=search]').value`);
    assert.equal(search, '');
    await choose_source(driver, 'Sefaria');
    state = await dialog_state(driver);
    assert.equal(state.results.length, 50);
  });

  test('a work offers its free editions; a failure is shown as the native text', async () => {
    await click(driver, '[aria-label="Available books"] button', null);
    let state = await untilDialog(driver, (s) => s.details !== null && !s.progress, 'the details');
    assert.equal(state.results.find((entry) => entry.active)?.name, state.details.name);
    assert.equal(state.details.action, 'Choose a free edition');
    assert.match(state.details.source, /^Sefaria · /);
    const work = state.details.name;
    await click(driver, '.details-action', 'Choose a free edition');
    state = await untilDialog(driver, (s) => !s.progress && s.status !== '50 books or editions. Choose one to see its licence and source.', 'the editions reply');
    // The stand-in has no edition lists: the failure is the command's own text, and the
    // loaded list and the selection stay.
    assert.equal(state.status, 'The source refused the download or changed its address: the server answered with HTTP status 404');
    assert.equal(state.results.length, 50);
    assert.equal(state.details?.name, work);
  });

  test('details of a book with an address, and installing answers with the command’s text', async () => {
    await choose_source(driver, 'Orvelle Tamsel library');
    await load_watching_progress(driver);
    await click(driver, '[aria-label="Available books"] .entry-name', 'King James Version');
    let state = await untilDialog(driver, (s) => s.details?.name === 'King James Version' && !s.progress, 'the details of the King James Version');
    assert.equal(state.details.source, 'Orvelle Tamsel library · en · bible');
    assert.equal(state.details.licence, 'Public domain');
    assert.equal(state.details.action, 'Download and install');
    // The size the library lists, with the page's own digit grouping.
    const grouped = await driver.executeScript('return (1234).toLocaleString()');
    assert.equal(state.details.size, `${grouped} bytes — Download size reported by our library`);
    await screenshot(driver, 'book-downloads-details.png');
    await click(driver, '.details-action', 'Download and install');
    state = await untilDialog(driver, (s) => !s.progress && s.status !== 'Downloading…', 'the install reply');
    // The library lists this book, but its checksum list names only the other one.
    assert.equal(state.status, 'The source checksum list does not name this book');
    assert.equal(state.open, true);
    assert.equal(state.details.name, 'King James Version');
  });

  test('Cancel and Escape stop a running list, keep the dialog open and keep the old list', async () => {
    for (const how of ['button', 'Escape']) {
      await choose_source(driver, 'CrossWire');
      await click(driver, 'dialog.book-downloads button', 'Load book list');
      await driver.wait(
        () => driver.executeScript(`const row = document.querySelector('.download-progress .progress-received');
                                    return !!row && !row.textContent.startsWith('0 ')`),
        10000,
        'the list to start arriving',
      );
      if (how === 'button') await snapshot(driver, 'book-downloads-progress.png');
      let state = await dialog_state(driver);
      assert.equal(state.closeDisabled, true);
      if (how === 'button') await click(driver, '.download-progress button', 'Cancel');
      else await driver.actions().sendKeys(Key.ESCAPE).perform();
      state = await dialog_state(driver);
      if (state.progress) assert.equal(state.status, 'Cancelling…', how);
      state = await untilDialog(driver, (s) => !s.progress, 'the cancelled list to end');
      assert.equal(state.status, 'Download cancelled', how);
      assert.equal(state.open, true, how);
      assert.equal(state.source, 'CrossWire');
      // The library's list of two stays loaded; it belongs to the other source.
      await choose_source(driver, 'Orvelle Tamsel library');
      assert.equal((await dialog_state(driver)).results.length, 2, how);
    }
  });

  test('Close shuts the dialog and the page event opens it again', async () => {
    await click(driver, 'dialog.book-downloads button', 'Close');
    let state = await dialog_state(driver);
    assert.equal(state.open, false);
    await driver.executeScript(`window.dispatchEvent(new CustomEvent('open-book-downloads'))`);
    state = await untilDialog(driver, (s) => s.open, 'the dialog to open again');
    assert.equal(state.results.length, 2);
    await driver.actions().sendKeys(Key.ESCAPE).perform();
    state = await untilDialog(driver, (s) => !s.open, 'Escape to close the idle dialog');
  });
});
