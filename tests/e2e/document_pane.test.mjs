// End-to-end test of the Document pane in the real orvelle-tamsel, with a library folder
// holding a PDF and a text Bible made here: a cited page opens from the search pane's
// library results and from "Mentioned in your library", the PDF is paged through with its
// picture and text in step, a pane window follows the document the main window shows, and
// the text Bible becomes a module through the conversion wizard and is read in a Bible tab.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { startDriver, until as until_value } from './driver.mjs';
import { click, go_to, screenshot, until, wait_for } from './reading.mjs';
import { press_here } from './workspace.mjs';
import { invoke, open_from_panes_menu, set_field, switch_to_page } from './pane_helpers.mjs';
import { pdf } from './fixture_files.mjs';

const library = async (driver, action, args = {}) => {
  const reply = await invoke(driver, 'library_action', { action, args });
  if (reply.error !== undefined) throw new Error(`${action}: ${reply.error}`);
  return reply.value;
};

const letters = [
  ['Letter on the love of God', 'John 3:16 For God so loved the world.'],
  ['Letter on the shepherd', 'Psalm 23:1 The Lord is my shepherd; I shall not want.'],
  ['Letter on all things', 'Romans 8:28 And we know that all things work together for good.', 'Its margin reads <b>not bold</b> & stays text.'],
];
// A page that reaches the library only as a picture, read by text recognition.
const scanned = [['Scanned letter of the vineyard', 'Micah 6:8 He hath shewed thee what is good.']];

// Numbered verses under a book and a chapter heading: the third line belongs to verse 2, and
// verse 4 is numbered 5 by mistake, so both entries wait for the reader's check.
const orchard = [
  'Genesis',
  'Chapter 1',
  '1 In the beginning the orchard was planted by the river.',
  '2 Its rows were watered in the morning,',
  'and the trees stood in the evening light.',
  '3 And the blossoms opened in their season.',
  '5 And the fruit was gathered with thanks.',
  '',
].join('\n');

// What the Document pane shows, as the person reads it.
function document_state(driver) {
  return driver.executeScript(`
    const pane = document.querySelector('section[data-pane="document"]');
    if (!pane) return null;
    const text = (element) => element ? element.textContent.trim() : null;
    const buttons = (css) => Array.from(pane.querySelectorAll(css), (button) => ({ text: text(button), disabled: button.disabled }));
    const picture = pane.querySelector('.page-picture');
    const review = pane.querySelector('[aria-label="Conversion review"]');
    const entries = pane.querySelector('select[aria-label="Conversion entry"]');
    return {
      heading: text(pane.querySelector('h2')),
      hint: text(pane.querySelector('.document-hint')),
      page: pane.querySelector('input[aria-label="Document page"]')?.value ?? null,
      of: text(pane.querySelector('.document-pages span')),
      navigation: buttons('.document-pages button'),
      picture: picture ? { src: picture.src, alt: picture.alt, loaded: picture.naturalWidth > 0 } : null,
      kind: text(pane.querySelector('.source-page h3')),
      text: text(pane.querySelector('.page-text')),
      references: text(pane.querySelector('.page-references summary')),
      stage: text(pane.querySelector('.conversion h3')),
      entries: entries ? Array.from(entries.options, text) : [],
      entry: entries ? text(entries.selectedOptions[0]) : null,
      groups: text(pane.querySelector('.conversion-groups span')),
      reference: pane.querySelector('input[aria-label="Conversion reference"]')?.value ?? null,
      editor: text(pane.querySelector('.conversion-editor .note-surface')),
      doubtful: !!pane.querySelector('.conversion-editor.doubtful'),
      checked: review?.querySelector('label.check input')?.checked ?? null,
      actions: buttons('.conversion button'),
      summary: text(pane.querySelector('[aria-label="Conversion save"] p')),
      status: text(pane.querySelector('.document-status')),
      // The pane has the whole dock to itself while a review runs.
      maximized: (() => {
        const dock = document.querySelector('.dv-dockview').getBoundingClientRect();
        const box = pane.getBoundingClientRect();
        return box.width > dock.width * 0.9 && box.height > dock.height * 0.8;
      })(),
    };`);
}

const wait_document = (driver, check, what, ms = 20000) => until_value(() => document_state(driver), what, ms, (state) => !!state && check(state));

// Each group of the dock by its shown tab, with its size in whole pixels.
const group_sizes = (driver) =>
  driver.executeScript(`return Array.from(document.querySelectorAll('.dv-groupview'), (group) => {
    const box = group.getBoundingClientRect();
    return [group.querySelector('.dv-tab.dv-active-tab, .dv-tab')?.textContent.trim(), Math.round(box.width), Math.round(box.height)];
  })`);

const doc_button = (driver, text) => click(driver, 'section[data-pane="document"] button', text);

// A search with the library included, from the Search pane's form; answers the library hits
// once they hold `expected` (the hits of the search before stay shown until the run starts).
async function search_library(driver, words, expected) {
  await driver.executeScript(`window.dispatchEvent(new CustomEvent('study-open', { detail: 'search' }))`);
  await until(driver, `return !!document.querySelector('.search-form input[aria-label="Search query"]')`, 'the search pane', 15000);
  await driver.executeScript(`const box = document.querySelector('.search-form input[type="checkbox"]'); if (!box.checked) box.click();`);
  await set_field(driver, '.search-form input[aria-label="Search query"]', words);
  await click(driver, '.search-form button[type="submit"]');
  return until(
    driver,
    `const hits = Array.from(document.querySelectorAll('[aria-label="Library search results"] p button'), (b) => b.textContent.trim());
     return hits.includes(arguments[0]) && hits;`,
    `library hits for ${words}`,
    30000,
    expected,
  );
}

describe('document pane', { timeout: 300000 }, () => {
  let server;
  let driver;
  let main;
  const folder = mkdtempSync(path.join(os.tmpdir(), 'tamsel-documents-'));
  const letters_pdf = path.join(folder, 'letters.pdf');
  const orchard_txt = path.join(folder, 'orchard.txt');
  const scan_png = path.join(folder, 'scan.png');

  // The built-in documents are indexed beside the folder's.
  const ours = (list) => list.documents.filter((entry) => path.dirname(entry.path) === folder);

  before(async () => {
    writeFileSync(letters_pdf, pdf(letters));
    writeFileSync(orchard_txt, orchard);
    const scan_pdf = path.join(os.tmpdir(), `tamsel-scan-${process.pid}.pdf`);
    writeFileSync(scan_pdf, pdf(scanned));
    execFileSync('pdftoppm', ['-png', '-r', '150', '-singlefile', scan_pdf, scan_png.replace(/\.png$/, '')]);
    server = await startDriver();
    driver = await server.session();
    main = await driver.getWindowHandle();
    await driver.wait(() => driver.executeScript('return document.documentElement.dataset.ready === "true" && !!document.querySelector(".chapter .verse")'), 20000);
    // The library reads the folder where it is; the Library pane's own tests choose it there.
    const { options } = await library(driver, 'list');
    await library(driver, 'configure', { options: { ...options, folders: [folder] }, rebuild: false });
    // The library-check thread reads the folder within seconds.
    let listed;
    const deadline = Date.now() + 90000;
    for (;;) {
      listed = await library(driver, 'list');
      if (ours(listed).filter((entry) => entry.status === 'Ready').length === 3) break;
      if (Date.now() > deadline) throw new Error(`the documents were not indexed: ${JSON.stringify(listed.documents)} ${listed.status}`);
      await new Promise((resolve) => setTimeout(resolve, 250));
    }
    assert.deepEqual(ours(listed).map((entry) => [path.basename(entry.path), entry.pages]).sort(), [['letters.pdf', 3], ['orchard.txt', 1], ['scan.png', 1]]);
  });
  after(async () => {
    await driver?.quit();
    server?.stop();
  });

  test('a library hit of the search pane opens its page; the PDF pages through with picture and text in step', async () => {
    await search_library(driver, 'shepherd', 'letters.pdf · page 2');
    await click(driver, '[aria-label="Library search results"] p button', 'letters.pdf · page 2');
    const shown = await wait_document(driver, (state) => state.text?.includes('The Lord is my shepherd') && state.picture?.loaded, 'page 2 did not open');
    assert.equal(shown.heading, 'letters.pdf');
    assert.deepEqual([shown.page, shown.of, shown.kind, shown.references], ['2', 'of 3', 'Document text', 'Scripture references on this page']);
    assert.equal(shown.picture.alt, 'Source page 2');
    const picture = async (page) => library(driver, 'image', { path: letters_pdf, page });
    assert.equal(shown.picture.src, await picture(2));
    await screenshot(driver, 'document-pane-pdf-page-2.png');

    await doc_button(driver, 'Next page');
    const third = await wait_document(driver, (state) => state.page === '3' && state.picture?.loaded && state.text?.includes('Romans'), 'page 3 did not show');
    assert.equal(third.picture.src, await picture(3));
    // The document's text is shown as text, never as markup.
    assert.match(third.text, /<b>not bold<\/b> & stays text\./);
    assert.equal(await driver.executeScript(`return document.querySelectorAll('section[data-pane="document"] .page-text *').length`), 0);
    assert.deepEqual(third.navigation.map((button) => button.disabled), [false, true]);

    // Turning quickly back to the first page leaves its own picture beside its own text.
    await driver.executeScript(`
      const previous = Array.from(document.querySelectorAll('section[data-pane="document"] .document-pages button')).find((b) => b.textContent.trim() === 'Previous page');
      previous.click();
      previous.click();`);
    const first = await wait_document(driver, (state) => state.page === '1' && state.picture?.loaded && state.text?.includes('John 3:16'), 'page 1 did not show');
    assert.equal(first.picture.src, await picture(1));
    assert.equal(first.picture.alt, 'Source page 1');
    assert.deepEqual(first.navigation.map((button) => button.disabled), [true, false]);

    // A passage cited on the page opens in the Bible pane.
    await driver.executeScript(`document.querySelector('section[data-pane="document"] .page-references').open = true`);
    await until(driver, `return document.querySelectorAll('section[data-pane="document"] .page-reference-list button').length > 0`, 'the cited passages');
    await screenshot(driver, 'document-pane-pdf-page-1-references.png');
    await click(driver, 'section[data-pane="document"] .page-reference-list button', 'John 3:16');
    await wait_for(driver, (state) => state.caption === 'John 3' && state.verses.length > 0, 'John 3 did not open');
  });

  test('"Mentioned in your library" opens the page that cites the verse', async () => {
    await go_to(driver, 'Psalm 23:1', 'Psalms 23');
    await driver.executeScript(`window.dispatchEvent(new CustomEvent('study-open', { detail: 'resources' }))`);
    // The list of the verse shown before gives way to that of Psalm 23:1.
    await until(
      driver,
      `return Array.from(document.querySelectorAll('.library-mentions button'), (b) => b.textContent.trim()).join() === 'letters.pdf · page 2'`,
      'the library mention of Psalm 23:1',
      20000,
    );
    await screenshot(driver, 'document-pane-mentioned-in-library.png');
    await click(driver, '.library-mentions button', 'letters.pdf · page 2');
    await wait_document(driver, (state) => state.page === '2' && state.text?.includes('shepherd') && state.picture?.alt === 'Source page 2', 'the mention did not open page 2');
  });

  test('a page read by text recognition says so, and a picture document asks for no page picture', async () => {
    await search_library(driver, 'vineyard', 'scan.png · page 1');
    await click(driver, '[aria-label="Library search results"] p button', 'scan.png · page 1');
    const shown = await wait_document(driver, (state) => state.heading === 'scan.png' && state.kind !== null, 'the scanned page did not open');
    assert.equal(shown.kind, 'Machine-read text — check against the page');
    assert.match(shown.text, /vineyard/);
    assert.equal(shown.picture, null);
    await screenshot(driver, 'document-pane-machine-read.png');

    await go_to(driver, 'Micah 6:8', 'Micah 6');
    await driver.executeScript(`window.dispatchEvent(new CustomEvent('study-open', { detail: 'resources' }))`);
    await until(
      driver,
      `return Array.from(document.querySelectorAll('.library-mentions p'), (p) => p.textContent.trim()).join() === 'scan.png · page 1· Machine-read'`,
      'the machine-read mention of Micah 6:8',
      20000,
    );
  });

  test('a pane window shows the document and page the main window opens', async () => {
    assert.deepEqual(await invoke(driver, 'open_pane', { pane: 'document' }), { value: null });
    const pane = await switch_to_page(driver, 'index.html?pane=document');
    await wait_document(driver, (state) => state.heading === 'scan.png' && state.kind !== null, 'the pane window did not show the document');
    await driver.switchTo().window(main);
    await search_library(driver, 'things', 'letters.pdf · page 3');
    await click(driver, '[aria-label="Library search results"] p button', 'letters.pdf · page 3');
    await driver.switchTo().window(pane);
    const followed = await wait_document(driver, (state) => state.page === '3' && state.text?.includes('Romans 8:28') && state.picture?.alt === 'Source page 3', 'the pane window did not follow to page 3');
    assert.equal(followed.heading, 'letters.pdf');
    await screenshot(driver, 'document-pane-window-follows.png');
    await invoke(driver, 'return_panes', {});
    await driver.switchTo().window(main);
  });

  test('a text of numbered verses becomes a Bible through the wizard and reads in a Bible tab', async () => {
    // This time the document is opened from the Library pane's list.
    await open_from_panes_menu(driver, 'Library folders');
    await until(driver, `return Array.from(document.querySelectorAll('.library-documents li button'), (b) => b.textContent.trim()).includes('orchard.txt')`, 'orchard.txt in the Library pane', 20000);
    await click(driver, '.library-documents li button', 'orchard.txt');
    const shown = await wait_document(driver, (state) => state.heading === 'orchard.txt' && state.text?.includes('orchard was planted'), 'orchard.txt did not open');
    assert.equal(shown.picture, null, 'a text document has no page picture');

    const arranged = await group_sizes(driver);
    await doc_button(driver, 'Convert to Bible');
    const setup = await wait_document(driver, (state) => state.stage === '1. Name and numbering', 'the wizard did not start');
    assert.ok(setup.maximized, 'the review takes the whole workspace');
    assert.equal(setup.actions.find((button) => button.text === 'Review entries').disabled, true);
    const title = await driver.executeScript(`return document.querySelector('input[aria-label="Module title"]')`);
    await title.click();
    await press_here(driver, 'Orchard Bible');
    await doc_button(driver, 'Review entries');

    const review = await wait_document(driver, (state) => state.stage === '2. Review and fix' && state.editor !== null, 'the review did not start');
    assert.deepEqual(review.entries, ['1. GEN 1:1', '2. GEN 1:2 — check', '3. GEN 1:3', '4. GEN 1:5 — check']);
    assert.equal(review.groups, 'Entries 1–4 of 4');
    assert.equal(review.actions.find((button) => button.text === 'Continue to save').disabled, true);

    // The second entry holds the line that followed it: read, then checked.
    await set_field(driver, 'select[aria-label="Conversion entry"]', '1', 'change');
    const second = await wait_document(driver, (state) => state.reference === 'GEN 1:2' && state.editor?.includes('evening light'), 'the second entry did not show');
    assert.deepEqual([second.doubtful, second.checked], [true, false]);
    await screenshot(driver, 'document-pane-review-doubtful.png');
    await click(driver, 'section[data-pane="document"] label.check input');

    // The fourth entry's number is wrong: its reference is corrected, then checked.
    await doc_button(driver, 'Next entry');
    await doc_button(driver, 'Next entry');
    await wait_document(driver, (state) => state.reference === 'GEN 1:5', 'the fourth entry did not show');
    const reference = await driver.executeScript(`return document.querySelector('input[aria-label="Conversion reference"]')`);
    await reference.clear();
    await reference.sendKeys('GEN 1:4');
    await click(driver, 'section[data-pane="document"] label.check input');
    const checked = await wait_document(driver, (state) => state.entries.every((entry) => !entry.endsWith('check')), 'the entries were not all checked');
    assert.deepEqual(checked.entries, ['1. GEN 1:1', '2. GEN 1:2', '3. GEN 1:3', '4. GEN 1:4']);
    assert.equal(checked.doubtful, false);
    await doc_button(driver, 'Continue to save');

    const save = await wait_document(driver, (state) => state.stage === '3. Save module', 'the save stage did not show');
    assert.equal(save.summary, 'Orchard Bible: 4 reviewed entries. The source document stays unchanged.');
    await doc_button(driver, 'Save module');
    const saved = await wait_document(driver, (state) => state.status?.startsWith('Module saved: '), 'the module was not saved', 30000);
    assert.equal(saved.stage, null);
    assert.equal(saved.maximized, false, 'the workspace has its layout back');
    // Every pane comes back at the size it had before the review.
    const back = await group_sizes(driver);
    assert.equal(back.length, arranged.length, JSON.stringify(back));
    back.forEach(([tab, width, height], index) => {
      const [was, was_width, was_height] = arranged[index];
      assert.ok(tab === was && Math.abs(width - was_width) <= 2 && Math.abs(height - was_height) <= 2, `${JSON.stringify(arranged)} became ${JSON.stringify(back)}`);
    });
    const file = saved.status.slice('Module saved: '.length);
    assert.match(path.basename(file), /^library-[0-9a-f-]{36}/);
    const verses = execFileSync('sqlite3', [file, 'SELECT count(*) FROM verses'], { encoding: 'utf8' }).trim();
    assert.equal(verses, '4');
    await screenshot(driver, 'document-pane-module-saved.png');

    // The new Bible has its own tab, and reads as the document had it.
    await click(driver, '[data-pane="bible"] [role="tab"]', 'Orchard Bible');
    await go_to(driver, 'Genesis 1', 'Genesis 1');
    const reading = await wait_for(driver, (state) => state.verses.join() === '1,2,3,4', 'the new Bible did not read Genesis 1');
    assert.ok(reading.tabs.some(([tab, selected]) => tab.startsWith('Orchard Bible') && selected === 'true'), JSON.stringify(reading.tabs));
    const text = await driver.executeScript(`return document.querySelector('.chapter').textContent`);
    assert.match(text, /trees stood in the evening light/);
    assert.match(text, /fruit was gathered with thanks/);
    await screenshot(driver, 'document-pane-bible-tab.png');
  });
});
