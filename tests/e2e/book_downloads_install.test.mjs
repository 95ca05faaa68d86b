// End-to-end tests of installing books as a new user does it: the real orvelle-tamsel with its
// book sources pointed at the loopback stand-in, which serves one installable book of each
// source and sends every book file in slow pieces, driven through the Download books dialog.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { startStandIn } from './book_downloads_stand_in.mjs';
import { startDriver, until } from './driver.mjs';
import { click, pane_state, screenshot } from './reading.mjs';
import { Key } from './workspace.mjs';

// What the dialog shows right now.
function dialog_state(driver) {
  return driver.executeScript(`
    const dialog = document.querySelector('dialog.book-downloads');
    return {
      open: dialog.open,
      status: dialog.querySelector('[role=status]')?.textContent.trim() ?? null,
      results: Array.from(dialog.querySelectorAll('[aria-label="Available books"] button')).map((b) => ({
        name: b.querySelector('.entry-name').textContent, line: b.querySelector('.entry-line').textContent })),
      details: dialog.querySelector('[aria-label="Book details"] h3')?.textContent.trim() ?? null,
      action: dialog.querySelector('.details-action')?.textContent.trim() ?? null,
      busy: !!dialog.querySelector('.download-progress'),
      received: dialog.querySelector('.progress-received')?.textContent ?? null,
    };`);
}

const untilDialog = (driver, accept, what, ms = 60000) => until(() => dialog_state(driver), what, ms, accept);

// Sets one of the dialog's choices ("Source", "Language", "Kind") as a person picks it.
async function choose(driver, label, value) {
  const found = await driver.executeScript(
    `const label = Array.from(document.querySelectorAll('dialog.book-downloads label'))
       .find((l) => l.firstChild.textContent.trim() === arguments[0]);
     const select = label?.querySelector('select');
     if (!select || !Array.from(select.options).some((o) => o.value === arguments[1])) return false;
     select.value = arguments[1];
     select.dispatchEvent(new Event('change', { bubbles: true }));
     return true;`,
    label,
    value,
  );
  assert.ok(found, `no ${label} ${value}`);
}

async function search(driver, text) {
  await driver.executeScript(
    `const input = document.querySelector('dialog.book-downloads input[type=search]');
     input.value = arguments[0];
     input.dispatchEvent(new Event('input', { bubbles: true }));`,
    text,
  );
}

async function open_dialog(driver) {
  const state = await dialog_state(driver);
  if (!state.open) await click(driver, 'header button', 'Download books');
  await untilDialog(driver, (s) => s.open, 'the dialog to open');
}

async function load_list(driver, source) {
  await choose(driver, 'Source', source);
  await click(driver, 'dialog.book-downloads button', 'Load book list');
  return untilDialog(driver, (s) => !s.busy && / books or editions\./.test(s.status), `the ${source} list`);
}

// Chooses an entry and waits for its details to replace it.
async function pick(driver, name) {
  await click(driver, '[aria-label="Available books"] .entry-name', name);
  return untilDialog(driver, (s) => s.details === name && !s.busy, `the details of ${name}`);
}

// Installs the chosen entry and waits for the dialog to close on success; the dialog stays
// open with the native text on failure.
async function install(driver) {
  await click(driver, '.details-action', 'Download and install');
  return untilDialog(driver, (s) => !s.open || (!s.busy && s.status !== 'Downloading…'), 'the install to end', 120000);
}

// The files in the kind folders of the modules folder (the notes keep their own).
const book_files = (modules) => names_in(modules).filter((name) => name.includes('/') && !name.startsWith('notes'));

function names_in(folder) {
  try {
    return readdirSync(folder, { recursive: true }).map(String).sort();
  } catch {
    return [];
  }
}

describe('installing books from the Download books dialog', { timeout: 600000 }, () => {
  let driver;
  let server;
  let standIn;
  let folder;
  let downloads;
  let modules;

  before(async () => {
    folder = mkdtempSync(path.join(os.tmpdir(), 'tamsel-sources-'));
    standIn = await startStandIn(folder, ['--slow-books-ms', '250']);
    server = await startDriver({ TAMSEL_TEST_SOURCES: path.join(folder, 'sources.json') });
    const data = path.join(server.home, 'data', 'OrvelleTamsel');
    downloads = path.join(server.home, 'downloads');
    modules = path.join(data, 'modules');
    // A downloads folder of the test's own, chosen as the Preferences would save it.
    mkdirSync(data, { recursive: true });
    writeFileSync(path.join(data, 'settings.json'), JSON.stringify({ downloads_folder: downloads }));
    driver = await server.session();
  });
  after(async () => {
    await driver?.quit();
    server?.stop();
    standIn?.stdin.end();
    // The stand-in's certificates and books.
    if (folder) rmSync(folder, { recursive: true, force: true });
  });

  test('Escape during a slow download cancels it and leaves no file behind', async () => {
    await open_dialog(driver);
    await load_list(driver, 'CrossWire');
    await pick(driver, 'Westcott-Hort Greek NT');
    await click(driver, '.details-action', 'Download and install');
    await untilDialog(driver, (s) => s.busy && s.received && !s.received.startsWith('0 '), 'the book to start arriving');
    await screenshot(driver, 'book-install-downloading.png');
    await driver.actions().sendKeys(Key.ESCAPE).perform();
    const state = await untilDialog(driver, (s) => !s.busy, 'the cancelled install to end');
    assert.equal(state.status, 'Download cancelled');
    assert.equal(state.open, true);
    assert.deepEqual(names_in(downloads), []);
    assert.deepEqual(book_files(modules), []);
  });

  test('a new user installs WH2006 from CrossWire and reads Matthew 1:1 in a Bible tab', async () => {
    await open_dialog(driver);
    await load_list(driver, 'CrossWire');
    await choose(driver, 'Language', 'grc');
    let state = await dialog_state(driver);
    assert.ok(state.results.length > 0 && state.results.every((entry) => entry.line.startsWith('grc · ')), JSON.stringify(state.results));
    await screenshot(driver, 'book-install-crosswire-greek.png');
    state = await pick(driver, 'Westcott-Hort Greek NT');
    assert.equal(state.action, 'Download and install');
    state = await install(driver);
    assert.equal(state.open, false, state.status);
    const pane = await until(() => pane_state(driver), 'Matthew 1 in the Bible pane', 30000,
      (s) => s.caption?.includes('Matthew 1') && s.selected.includes(1));
    assert.ok(pane.tabs.some(([label, selected]) => label.startsWith('WH2006') && selected === 'true'), JSON.stringify(pane.tabs));
    const text = await driver.executeScript(`return document.querySelector('.chapter .verse')?.textContent ?? ''`);
    assert.match(text, /Β[ίι]βλος/i);
    await screenshot(driver, 'book-install-wh2006-matthew.png');
    assert.ok(names_in(path.join(modules, 'bibles')).includes('crosswire-wh2006.bible'));
    assert.ok(names_in(downloads).some((name) => /^crosswire-wh2006-[0-9a-f-]{36}\.zip$/.test(name)), names_in(downloads).join());
  });

  test('one book of each other source installs and opens at its first verse', async () => {
    const cases = [
      { source: 'Orvelle Tamsel library', choose: async () => pick(driver, 'World English Bible'), caption: 'Ruth 1', file: 'web.bible' },
      {
        source: 'eBible.org',
        choose: async () => {
          await choose(driver, 'Language', 'eng');
          const { results } = await dialog_state(driver);
          return pick(driver, results[0].name);
        },
        caption: 'Obadiah 1',
        file: /^ebible-.*\.bible$/,
      },
      {
        source: 'Sefaria',
        choose: async () => {
          await search(driver, 'obadiah');
          let state = await pick(driver, 'Obadiah');
          assert.equal(state.action, 'Choose a free edition');
          await click(driver, '.details-action', 'Choose a free edition');
          state = await untilDialog(driver, (s) => !s.busy && s.status.startsWith('2 books or editions'), 'the editions of Obadiah');
          const english = state.results.find((entry) => entry.name.includes('JPS 1917'));
          assert.ok(english, JSON.stringify(state.results));
          return pick(driver, english.name);
        },
        caption: 'Obadiah 1',
        file: /^sefaria-obadiah-.*\.bible$/,
      },
    ];
    for (const c of cases) {
      await open_dialog(driver);
      await load_list(driver, c.source);
      await c.choose();
      const state = await install(driver);
      assert.equal(state.open, false, `${c.source}: ${state.status}`);
      await until(() => pane_state(driver), `${c.caption} after the ${c.source} install`, 30000,
        (s) => s.caption?.includes(c.caption) && s.selected.includes(1));
      await screenshot(driver, `book-install-${c.source.split(/[ .]/)[0].toLowerCase()}.png`);
      const installed = names_in(path.join(modules, 'bibles'));
      assert.ok(installed.some((name) => (typeof c.file === 'string' ? name === c.file : c.file.test(name))), `${c.source}: ${installed.join()}`);
    }
    // Each download stays where the Preferences put it; nothing half-made is left.
    const kept = names_in(downloads);
    assert.equal(kept.length, 4, kept.join());
    assert.ok(kept.every((name) => !name.startsWith('.')), kept.join());
  });
});
