// End-to-end test of the document library in the real orvelle-tamsel, as a new user meets it:
// choosing a folder of real documents (a PDF, a pandoc EPUB and a scanned page) through the
// chooser, saving, and watching the Library pane's list reach "Ready"; then hiding a built-in
// document and seeing it leave the search pane's library results.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { startDriver, until } from './driver.mjs';
import { click, screenshot } from './reading.mjs';
import { Key, press } from './workspace.mjs';

// A PDF of text pages in Helvetica, made by mutool from one content stream a page.
function text_pdf(file, pages) {
  const folder = mkdtempSync(path.join(os.tmpdir(), 'tamsel-pdf-pages-'));
  const streams = pages.map((lines, index) => {
    const escape = (line) => line.replace(/[\\()]/g, (c) => `\\${c}`);
    const text = lines.map((line, row) => `BT /F1 16 Tf 72 ${720 - row * 24} Td (${escape(line)}) Tj ET`);
    const stream = path.join(folder, `page-${index + 1}.txt`);
    writeFileSync(stream, ['%%MediaBox 0 0 612 792', '%%Font F1 Helvetica', ...text, ''].join('\n'));
    return stream;
  });
  execFileSync('mutool', ['create', '-o', file, ...streams]);
  rmSync(folder, { recursive: true });
}

// The documents a person keeps in a folder of their own.
function documents_folder() {
  const folder = mkdtempSync(path.join(os.tmpdir(), 'tamsel-my-documents-'));
  text_pdf(path.join(folder, 'sermon.pdf'), [
    ['The sermon on the mount begins at Matthew 5:3.', 'Blessed are the poor in spirit.'],
    ['The second page turns to John 3:16 beside the river.'],
  ]);
  const markdown = path.join(os.tmpdir(), `tamsel-orchard-${process.pid}.md`);
  writeFileSync(markdown, '# Walking in the orchard\n\nThe lesson of Ruth 1:16 for every pilgrim.\n\n# Second chapter\n\nPsalm 23:1 and the shepherd of the vineyard.\n');
  execFileSync('pandoc', [markdown, '-o', path.join(folder, 'orchard.epub'), '--metadata', 'title=Orchard Lessons']);
  rmSync(markdown);
  // A printed page scanned to a picture: only text recognition can read it.
  const printed = path.join(os.tmpdir(), `tamsel-printed-${process.pid}.pdf`);
  text_pdf(printed, [['A scanned letter about the lighthouse keeper,', 'who read Isaiah 40:31 every morning.']]);
  execFileSync('pdftoppm', ['-r', '150', '-png', '-singlefile', printed, path.join(folder, 'scanned letter')]);
  rmSync(printed);
  return folder;
}

// What the Library pane shows of the document library, as the person reads it.
function library_state(driver) {
  return driver.executeScript(`
    const pane = document.querySelector('section[data-pane="library"]');
    if (!pane) return null;
    const text = (element) => element ? element.textContent.replace(/\\s+/g, ' ').trim() : null;
    const folders = pane.querySelector('.library-folders');
    return {
      built_in: Array.from(pane.querySelectorAll('.library-document-builtin'), (row) => ({
        title: text(row.querySelector('label')), checked: row.querySelector('input').checked, read: text(row.querySelector('button')),
      })),
      folders: Array.from(folders.querySelectorAll('.library-paths li > span:first-child'), text),
      summary: text(folders.querySelector('.library-summary')),
      documents: Array.from(folders.querySelectorAll('.library-documents li'), (row) => ({
        name: text(row.querySelector('button')), line: text(row), enabled: !row.querySelector('button').disabled,
      })),
      kinds: Array.from(folders.querySelectorAll('fieldset:first-of-type label'), text),
      languages: Array.from(folders.querySelectorAll('.library-languages label'), (label) => [text(label), label.querySelector('input').disabled]),
      status: text(pane.querySelector('.library-status')),
    };`);
}

const wait_library = (driver, check, what, ms = 20000) =>
  until(() => library_state(driver), what, ms, (state) => state !== null && check(state));

// The Library pane fills the window for its picture, scrolled to `css`, then goes back.
async function library_picture(driver, css, name) {
  await driver.executeScript(`document.querySelector('section[data-pane="library"] h2').click()`);
  await press(driver, 'm');
  await driver.executeScript(`document.querySelector(arguments[0])?.scrollIntoView({ block: 'start' })`, css);
  await screenshot(driver, name);
  await press(driver, 'm');
}

// Opens the pane from the Panes menu like any other (or brings it forward when it is open).
async function open_library_pane(driver) {
  await click(driver, '.menu-button', 'Panes');
  await driver.executeScript(`
    const entry = Array.from(document.querySelectorAll('.menu-check')).find((label) => label.querySelector('span').textContent.trim() === 'Library folders');
    if (!entry.querySelector('input').checked) entry.querySelector('input').click();`);
  await press(driver, Key.ESCAPE);
  await driver.executeScript(`window.dispatchEvent(new CustomEvent('study-open', { detail: 'library' }))`);
}

// Searches for `word` in the search pane with "Include library" on and answers the library
// results' buttons once the search has finished.
async function library_results(driver, word) {
  await driver.executeScript(`window.dispatchEvent(new CustomEvent('study-open', { detail: 'search' }))`);
  await until(() => driver.executeScript(`return !!document.querySelector('.search-pane')`), 'the search pane');
  await driver.executeScript(
    `const pane = document.querySelector('.search-pane');
     const field = pane.querySelector('input[aria-label="Search query"]');
     field.value = arguments[0];
     field.dispatchEvent(new Event('input', { bubbles: true }));
     const include = Array.from(pane.querySelectorAll('label.check')).find((label) => label.textContent.trim() === 'Include library').querySelector('input');
     if (!include.checked) include.click();
     pane.querySelector('.search-form button[type="submit"]').click();`,
    word,
  );
  return until(
    () =>
      driver.executeScript(`
        const pane = document.querySelector('.search-pane');
        const section = pane.querySelector('section[aria-label="Library search results"]');
        if (!section || pane.dataset.busy === 'true') return null;
        return Array.from(section.querySelectorAll('button'), (button) => button.textContent.trim());`),
    `library results for ${word}`,
    60000,
  );
}

describe('document library', { timeout: 400000 }, () => {
  let server;
  let driver;
  let data;
  let mine;

  before(async () => {
    mine = documents_folder();
    data = mkdtempSync(path.join(os.tmpdir(), 'tamsel-document-library-'));
    // The chooser answers with the folder, as a person picking it would.
    server = await startDriver({ TAMSEL_DATA_DIR: data, TAMSEL_TEST_PICK: mine });
    driver = await server.session();
    await driver.wait(() => driver.executeScript('return document.documentElement.dataset.ready === "true"'), 20000);
    await open_library_pane(driver);
    await wait_library(driver, () => true, 'the Library pane did not open');
  });
  after(async () => {
    await driver?.quit();
    server?.stop();
    rmSync(mine, { recursive: true, force: true });
    if (data) rmSync(data, { recursive: true, force: true });
  });

  test('a chosen folder of documents is saved and read until every document is Ready', async () => {
    const first = await wait_library(driver, (state) => state.summary !== null, 'the library list did not come');
    assert.deepEqual(first.folders, []);
    assert.deepEqual(
      first.kinds,
      ['pdf', 'epub', 'docx', 'txt', 'md', 'html', 'htm', 'mhtml', 'mht', 'png', 'jpg', 'jpeg', 'tif', 'tiff', 'bmp'],
    );
    assert.equal(first.languages.length, 11);
    assert.deepEqual(first.languages[0], ['English', false]);
    assert.deepEqual(
      first.built_in.map((row) => [row.title, row.checked, row.read]),
      [
        ['Tobit (World English Bible)', true, 'Read Tobit (World English Bible)'],
        ['Wisdom of Solomon (World English Bible)', true, 'Read Wisdom of Solomon (World English Bible)'],
      ],
    );
    await library_picture(driver, '.library-folders', 'document-library-new.png');

    await click(driver, 'section[data-pane="library"] .library-button', 'Choose folder…');
    const saved = await wait_library(driver, (state) => state.status === 'Library settings saved', 'the chosen folder was not saved');
    assert.deepEqual(saved.folders, [mine]);

    // The check thread reads the folder on its own; the pane's two-second poll shows it.
    const names = ['orchard.epub', 'scanned letter.png', 'sermon.pdf'];
    const ready = await wait_library(
      driver,
      (state) => names.every((name) => state.documents.some((row) => row.name === name && / · Ready$/.test(row.line))),
      'the documents did not all become Ready',
      240000,
    );
    const line = (name) => ready.documents.find((row) => row.name === name).line;
    assert.equal(line('sermon.pdf'), 'sermon.pdf · 2 pages · Ready');
    assert.equal(line('scanned letter.png'), 'scanned letter.png · 1 pages · Ready');
    assert.match(line('orchard.epub'), /^orchard\.epub · \d+ pages · Ready$/);
    assert.match(ready.summary, / · \d+ documents$/);
    assert.ok(ready.documents.every((row) => row.enabled));
    await library_picture(driver, '.library-summary', 'document-library-ready.png');

    // What the library stored, as sqlite3 reads it: the scan's text came from recognition.
    const stored = execFileSync(
      'sqlite3',
      [path.join(data, 'library.sqlite'), "SELECT path||'|'||number||'|'||machine FROM pages WHERE path LIKE ?1||'%' ORDER BY path,number".replace('?1', `'${mine}'`)],
      { encoding: 'utf8' },
    );
    assert.match(stored, /scanned letter\.png\|1\|1/);
    assert.match(stored, /sermon\.pdf\|2\|0/);
    const scanned = execFileSync('sqlite3', [path.join(data, 'library.sqlite'), "SELECT text FROM pages WHERE path LIKE '%scanned letter.png'"], {
      encoding: 'utf8',
    });
    assert.match(scanned, /lighthouse/i);

    // A kind taken out stays out only once saved: the library's stored options say so.
    const stored_kinds = () =>
      JSON.parse(execFileSync('sqlite3', [path.join(data, 'library.sqlite'), 'SELECT value FROM settings'], { encoding: 'utf8' })).kinds;
    assert.ok(stored_kinds().includes('bmp'));
    await driver.executeScript(`
      const box = Array.from(document.querySelectorAll('section[data-pane="library"] fieldset label')).find((label) => label.textContent.trim() === 'bmp');
      box.querySelector('input').click();`);
    await click(driver, 'section[data-pane="library"] .library-button', 'Save library settings');
    await until(() => !stored_kinds().includes('bmp'), 'the kinds were not saved', 20000);
    const after_save = await wait_library(driver, (state) => state.status === 'Library settings saved', 'no saved status');
    assert.equal(after_save.kinds.length, 15);
  });

  test('a hidden built-in document leaves the library search results', async () => {
    await wait_library(driver, (state) => state.documents.some((row) => row.name === 'tobit-web.txt' && / · Ready$/.test(row.line)), 'Tobit was not indexed', 240000);
    const before_hiding = await library_results(driver, 'Tobias');
    assert.ok(before_hiding.some((hit) => hit.startsWith('tobit-web.txt · page ')), JSON.stringify(before_hiding));

    await open_library_pane(driver);
    await driver.executeScript(`
      const row = Array.from(document.querySelectorAll('.library-document-builtin')).find((r) => r.querySelector('label').textContent.trim() === 'Tobit (World English Bible)');
      row.scrollIntoView({ block: 'center' });
      row.querySelector('input').click();`);
    const hidden = await wait_library(
      driver,
      (state) => state.built_in[0]?.checked === false && !state.documents.some((row) => row.name === 'tobit-web.txt'),
      'Tobit stayed in the library',
    );
    assert.equal(hidden.built_in[0].read, null, 'a hidden document offers no Read button');
    assert.equal(hidden.status, '');
    await library_picture(driver, '.library-document-builtin', 'document-library-tobit-hidden.png');

    const after_hiding = await library_results(driver, 'Tobias');
    assert.ok(!after_hiding.some((hit) => hit.startsWith('tobit-web.txt')), JSON.stringify(after_hiding));
    await screenshot(driver, 'document-library-search-without-tobit.png');
  });
});
