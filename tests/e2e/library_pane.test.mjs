// End-to-end tests of the Library pane in the real orvelle-tamsel: importing a small Zefania
// Bible and a file that is no module through the form, and hiding and showing a built-in book
// through its check box.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { startDriver } from './driver.mjs';
import { click, screenshot, wait_for_saved } from './reading.mjs';
import { Key, press } from './workspace.mjs';

const zefania = `<?xml version="1.0" encoding="UTF-8"?>
<XMLBIBLE biblename="Orchard Test Bible">
<INFORMATION><title>Orchard Test Bible</title><language>en</language><rights>Public domain</rights></INFORMATION>
<BIBLEBOOK bnumber="1" bname="Genesis"><CHAPTER cnumber="1">
<VERS vnumber="1">In the beginning the orchard was planted.</VERS>
<VERS vnumber="2">Its rows were watered by the river.</VERS>
<VERS vnumber="3">And the trees bore fruit in their season.</VERS>
</CHAPTER></BIBLEBOOK>
</XMLBIBLE>
`;

// What the Library pane shows, as the person reads it.
function library_state(driver) {
  return driver.executeScript(`
    const pane = document.querySelector('section[data-pane="library"]');
    if (!pane) return null;
    const text = (element) => element ? element.textContent.trim() : null;
    const field = pane.querySelector('input[aria-label="Import source path"]');
    const button = pane.querySelector('form button[type="submit"]');
    return {
      field: field ? { value: field.value, required: field.required, label: text(field.closest('label')) } : null,
      button: button ? { text: text(button), disabled: button.disabled } : null,
      results: Array.from(pane.querySelectorAll('[role="status"][aria-label="Import results"] p'), text),
      about: Array.from(pane.querySelectorAll('.library-about'), (block) => ({
        summary: text(block.querySelector('summary')), open: block.open, lines: Array.from(block.querySelectorAll('p, pre'), text),
      })),
      built_in: Array.from(pane.querySelectorAll('.library-built-in'), (row) => ({
        summary: text(row.querySelector('summary')), title: text(row.querySelector('label')), checked: row.querySelector('input').checked,
      })),
      status: text(pane.querySelector('.library-status')),
    };`);
}

async function wait_library(driver, check, message) {
  let last;
  try {
    await driver.wait(async () => {
      last = await library_state(driver);
      return last !== null && check(last);
    }, 15000);
  } catch {
    throw new Error(`${message}: ${JSON.stringify(last)}`);
  }
  return last;
}

// Types into the import field as a person does, after emptying it.
async function type_source(driver, text) {
  const field = await driver.executeScript('return document.querySelector(\'input[aria-label="Import source path"]\')');
  await field.clear();
  await field.sendKeys(text);
}

// The titles the Bible pane's picker offers.
async function picker_titles(driver) {
  await driver.executeScript(`
    const button = document.querySelector('[data-pane="bible"] button[aria-label="Open Bible"]');
    if (button.getAttribute('aria-expanded') !== 'true') button.click();`);
  await new Promise((resolve) => setTimeout(resolve, 200));
  const titles = await driver.executeScript(
    `return Array.from(document.querySelectorAll('[data-pane="bible"] .module-picker button'), (b) => b.firstChild.textContent.trim())`,
  );
  await driver.executeScript(`document.querySelector('[data-pane="bible"] button[aria-label="Open Bible"]').click()`);
  return titles;
}

// Waits until the picker offers (or no longer offers) a Bible: the catalogue is read again
// right after the result line appears.
async function wait_picker(driver, title, offered) {
  let titles;
  const deadline = Date.now() + 10000;
  while (Date.now() < deadline) {
    titles = await picker_titles(driver);
    if (titles.includes(title) === offered) return;
  }
  assert.fail(`the picker ${offered ? 'lacks' : 'still offers'} ${title}: ${JSON.stringify(titles)}`);
}

// The pane fills the window for its picture, then goes back to its tile.
async function library_picture(driver, name) {
  await driver.executeScript(`document.querySelector('section[data-pane="library"] h2').click()`);
  await press(driver, 'm');
  await screenshot(driver, name);
  await press(driver, 'm');
}

const catalogue = (driver) => driver.executeAsyncScript(`const done = arguments[arguments.length - 1];
  __TAMSEL__.invoke('module_catalog').then(done, (error) => done({ error: String(error) }));`);

describe('library pane', { timeout: 120000 }, () => {
  let server;
  let driver;
  const sources = mkdtempSync(path.join(os.tmpdir(), 'tamsel-import-'));
  const bible = path.join(sources, 'orchard.xml');
  const text = path.join(sources, 'shopping list.txt');
  const front = path.join(sources, 'front matter.usfm');

  before(async () => {
    writeFileSync(bible, zefania);
    writeFileSync(text, 'Apples, pears and a loaf of bread.\n');
    writeFileSync(front, '\\id FRT\n\\mt1 Front matter\n\\ip An introduction and no verse.\n');
    server = await startDriver();
    driver = await server.session();
    await driver.wait(() => driver.executeScript('return document.documentElement.dataset.ready === "true"'), 20000);
    // The pane opens from the Panes menu like any other.
    await click(driver, '.menu-button', 'Panes');
    await driver.executeScript(`
      const entry = Array.from(document.querySelectorAll('.menu-check')).find((label) => label.querySelector('span').textContent.trim() === 'Library folders');
      if (!entry.querySelector('input').checked) entry.querySelector('input').click();`);
    await wait_library(driver, () => true, 'the Library pane did not open');
    await press(driver, Key.ESCAPE);
  });
  after(async () => {
    await driver?.quit();
    server?.stop();
  });

  test('imports a Bible through the form and reports a file that is no module', async () => {
    const empty = await library_state(driver);
    assert.deepEqual(empty.field, { value: '', required: true, label: 'Source file or folder' });
    assert.deepEqual(empty.button, { text: 'Import', disabled: true });
    assert.deepEqual(empty.results, []);
    assert.ok(!(await picker_titles(driver)).includes('Orchard Test Bible'));

    await type_source(driver, '   ');
    assert.equal((await library_state(driver)).button.disabled, true, 'a blank path cannot be imported');

    await type_source(driver, bible);
    assert.deepEqual((await library_state(driver)).button, { text: 'Import', disabled: false });
    await click(driver, 'section[data-pane="library"] form button', 'Import');
    const imported = await wait_library(driver, (state) => state.results.length > 0, 'no import result');
    assert.deepEqual(imported.results, ['Imported Orchard Test Bible']);
    assert.deepEqual(imported.button, { text: 'Import', disabled: false });

    // The catalogue was read again: the new Bible is offered in the Bible pane and described.
    await wait_picker(driver, 'Orchard Test Bible', true);
    const about = await wait_library(driver, (state) => state.about.some((block) => block.summary === 'About Orchard Test Bible'), 'no About block');
    const block = about.about.find((entry) => entry.summary === 'About Orchard Test Bible');
    assert.equal(block.open, false);
    assert.match(block.lines.at(-1), /^Installed \S/);
    await driver.executeScript(`Array.from(document.querySelectorAll('.library-about')).find((b) => b.querySelector('summary').textContent.includes('Orchard')).open = true`);

    await type_source(driver, text);
    await click(driver, 'section[data-pane="library"] form button', 'Import');
    const refused = await wait_library(driver, (state) => state.results.length > 1, 'no result for the text file');
    assert.deepEqual(refused.results, ['Imported Orchard Test Bible', `${text}: Unsupported source format`]);

    await type_source(driver, path.join(sources, 'missing.xml'));
    await click(driver, 'section[data-pane="library"] form button', 'Import');
    const missing = await wait_library(driver, (state) => state.results.length > 2, 'no result for the missing file');
    assert.equal(missing.results[2], `${path.join(sources, 'missing.xml')}: Source file or folder was not found. Check the path and try again.`);

    // A book without verses is refused, and no Bible without books joins the catalogue.
    const before_front = (await catalogue(driver)).modules.length;
    await type_source(driver, front);
    await click(driver, 'section[data-pane="library"] form button', 'Import');
    const versesless = await wait_library(driver, (state) => state.results.length > 3, 'no result for the book without verses');
    assert.equal(versesless.results[3], `${front}: No scripture verses in source file`);
    assert.equal((await catalogue(driver)).modules.length, before_front);
    await library_picture(driver, 'library-pane-import.png');
  });

  test('hides a built-in book through its check box and shows it again', async () => {
    const listed = await wait_library(driver, (state) => state.built_in.length > 0, 'no built-in books');
    const kjv = listed.built_in.find((row) => row.title === 'King James Version');
    assert.deepEqual(kjv, { summary: 'King James Version — information', title: 'King James Version', checked: true });
    assert.ok((await picker_titles(driver)).includes('King James Version'));

    const toggle = () =>
      driver.executeScript(`
        const row = Array.from(document.querySelectorAll('.library-built-in')).find((r) => r.querySelector('label').textContent.trim() === 'King James Version');
        row.querySelector('label').scrollIntoView({ block: 'center' });
        row.querySelector('input').click();`);

    await toggle();
    await wait_library(driver, (state) => state.built_in.find((row) => row.title === 'King James Version')?.checked === false, 'the box stayed checked');
    const hidden = await catalogue(driver);
    assert.equal(hidden.built_in.find((book) => book.id === 'kjv').hidden, true);
    assert.ok(!hidden.modules.some((module) => module.metadata.id === 'kjv'));
    await wait_for_saved(server.home, (settings) => settings.hidden_books?.includes('kjv'), 'kjv was not saved as hidden');
    await wait_picker(driver, 'King James Version', false);
    const state = await library_state(driver);
    assert.ok(!state.about.some((block) => block.summary === 'About King James Version'));
    assert.equal(state.status, '');
    await driver.executeScript(`document.querySelector('.library-built-in').scrollIntoView({ block: 'start' })`);
    await library_picture(driver, 'library-pane-built-in-hidden.png');

    await toggle();
    await wait_library(driver, (now) => now.built_in.find((row) => row.title === 'King James Version')?.checked === true, 'the box stayed clear');
    const shown = await catalogue(driver);
    assert.equal(shown.built_in.find((book) => book.id === 'kjv').hidden, false);
    assert.ok(shown.modules.some((module) => module.metadata.id === 'kjv'));
    await wait_for_saved(server.home, (settings) => !settings.hidden_books?.includes('kjv'), 'kjv was not saved as shown');
    await wait_picker(driver, 'King James Version', true);
  });
});
