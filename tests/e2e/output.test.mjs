// End-to-end tests of passage output in the real orvelle-tamsel: copying verses in each
// reference layout, saving a study document through the save dialog's test answer, a
// cancelled save, and printing the document alone.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import os from 'node:os';
import path from 'node:path';

import { startDriver } from './driver.mjs';
import { click, fixture_data_folder, screenshot, wait_ready } from './reading.mjs';

const require = createRequire(new URL('../../frontend/package.json', import.meta.url));
const { By } = require('selenium-webdriver');

const bible = 'Tamsel English Test';
const verse_1 = 'In the beginning God created the heavens and the earth.';
const verse_2 = 'The earth was formless and empty (eng). See Malachi 4:1.';

// A program on the fixture Bibles (built-in books hidden) with the given test answers.
async function start_output_driver(data, extra) {
  const server = await startDriver({ TAMSEL_DATA_DIR: data.folder, ...extra });
  const folder = path.join(server.home, 'data', 'OrvelleTamsel');
  mkdirSync(folder, { recursive: true });
  writeFileSync(
    path.join(folder, 'settings.json'),
    JSON.stringify({ hidden_books: ['kjv', 'strongs-real-hebrew', 'strongsgreek', 'nave'] }),
  );
  const driver = await server.session();
  await wait_ready(driver);
  return { server, driver };
}

// A real click, which counts as the user's own action (the clipboard asks for one).
async function press(driver, text) {
  const button = await driver.findElement(By.xpath(`//button[normalize-space(.)=${JSON.stringify(text)}]`));
  await driver.executeScript('arguments[0].scrollIntoView({ block: "center" })', button);
  await button.click();
}

async function open_panel(driver) {
  await press(driver, 'Output');
  await driver.wait(() => driver.executeScript('return !!document.querySelector(".passage-output")'), 5000);
}

// Sets a control of the panel as a person would, with the events the page listens to.
function set_control(driver, label, value) {
  return driver.executeScript(
    `const label = Array.from(document.querySelectorAll('.passage-output label, .output-overlay label'))
       .find((l) => l.textContent.trim().startsWith(arguments[0]));
     const control = label.querySelector('input, select');
     if (control.type === 'checkbox') {
       if (control.checked !== arguments[1]) control.click();
     } else {
       control.value = String(arguments[1]);
       control.dispatchEvent(new Event('input', { bubbles: true }));
       control.dispatchEvent(new Event('change', { bubbles: true }));
     }`,
    label,
    value,
  );
}

function status_of(driver, css) {
  return driver.executeScript(`return document.querySelector(arguments[0] + ' [role="status"]')?.textContent ?? null`, css);
}

async function wait_status(driver, css, check, message) {
  let last;
  try {
    await driver.wait(async () => check((last = await status_of(driver, css))), 15000);
  } catch {
    throw new Error(`${message}: ${JSON.stringify(last)}`);
  }
  return last;
}

// The display's clipboard, read and set by xclip as another program would.
function clipboard() {
  return execFileSync('xclip', ['-o', '-selection', 'clipboard'], { encoding: 'utf8' });
}
function set_clipboard(text) {
  execFileSync('xclip', ['-i', '-selection', 'clipboard'], { input: text, stdio: ['pipe', 'ignore', 'ignore'] });
}

describe('passage output', { timeout: 240000 }, () => {
  let data;
  let saved;
  let program;

  before(async () => {
    data = fixture_data_folder();
    saved = mkdtempSync(path.join(os.tmpdir(), 'tamsel-saved-'));
    program = await start_output_driver(data, {
      TAMSEL_TEST_SAVE: `${saved}/`,
      TAMSEL_TEST_PRINT: path.join(saved, 'printed.pdf'),
    });
    await open_panel(program.driver);
    await set_control(program.driver, 'First verse', 1);
    await set_control(program.driver, 'Last verse', 2);
  });
  after(async () => {
    await program?.driver.quit();
    program?.server.stop();
  });

  test('copies the verses in each reference layout', async () => {
    const { driver } = program;
    const cases = [
      [{ reference: 'after', numbers: true, bible: true }, `1 ${verse_1}\n2 ${verse_2}\nGenesis 1:1–2 — ${bible}`],
      [{ reference: 'before', numbers: true, bible: true }, `Genesis 1:1–2 — ${bible}\n1 ${verse_1}\n2 ${verse_2}`],
      [{ reference: 'before', numbers: false, bible: false }, `Genesis 1:1–2\n${verse_1}\n${verse_2}`],
      [{ reference: 'none', numbers: true, bible: true }, `1 ${verse_1}\n2 ${verse_2}\n${bible}`],
      [{ reference: 'none', numbers: false, bible: false }, `${verse_1}\n${verse_2}`],
    ];
    for (const [format, text] of cases) {
      await set_control(driver, 'Reference', format.reference);
      await set_control(driver, 'Verse numbers', format.numbers);
      await set_control(driver, 'Bible name', format.bible);
      set_clipboard('nothing copied yet');
      await press(driver, 'Copy verses');
      await driver.wait(() => clipboard() !== 'nothing copied yet', 10000, 'the verses did not reach the clipboard');
      assert.equal(clipboard(), text, JSON.stringify(format));
      assert.equal(await status_of(driver, '.passage-output'), 'Verses copied');
    }
    // The copy format is part of the saved reader session.
    await set_control(driver, 'Reference', 'before');
  });

  test('a reversed range disables the panel’s buttons', async () => {
    const { driver } = program;
    await set_control(driver, 'First verse', 3);
    const disabled = await driver.executeScript(
      `return Array.from(document.querySelectorAll('.passage-output button'), (b) => [b.textContent.trim(), b.disabled])`,
    );
    assert.deepEqual(disabled, [
      ['Copy verses', true],
      ['Print or save passage', true],
      ['Export study', true],
    ]);
    await set_control(driver, 'First verse', 1);
  });

  test('saves the passage document in each of the five formats through the save dialog', async () => {
    const { driver } = program;
    await press(driver, 'Print or save passage');
    await driver.wait(() => driver.executeScript('return !!document.querySelector("#output-document")'), 5000);
    const shown = await driver.executeScript(`
      const doc = document.querySelector('#output-document');
      return {
        dialog: document.querySelector('[role="dialog"]').getAttribute('aria-label'),
        title: doc.querySelector('h1').textContent,
        rows: Array.from(doc.querySelectorAll('tr'), (tr) => Array.from(tr.querySelectorAll('td'), (td) =>
          Array.from(td.querySelectorAll('p'), (p) => p.textContent).join('\\n'))),
        formats: Array.from(document.querySelectorAll('.output-overlay option'), (o) => [o.value, o.textContent]),
        format: document.querySelector('.output-overlay select').value,
      };`);
    assert.equal(shown.dialog, 'Print and export');
    assert.equal(shown.title, 'Genesis 1:1–2');
    // The chapter's heading stands above its verse as a row of its own.
    assert.deepEqual(shown.rows, [[bible], ['The Creation'], [`Genesis 1:1\n${verse_1}`], [`Genesis 1:2\n${verse_2}`]]);
    assert.equal(shown.format, 'pdf');
    assert.deepEqual(shown.formats, [
      ['pdf', 'Portable document (.pdf)'],
      ['txt', 'Text (.txt)'],
      ['docx', 'Word (.docx)'],
      ['odt', 'OpenDocument (.odt)'],
      ['html', 'Web page (.html)'],
    ]);
    await screenshot(driver, 'output-overlay.png');

    const today = new Date();
    const stamp = [today.getFullYear(), today.getMonth() + 1, today.getDate()].map((n) => String(n).padStart(2, '0')).join('-');
    const name = `Genesis 1-1-2-${stamp}`;
    for (const format of ['txt', 'html', 'odt', 'docx']) {
      await set_control(driver, 'Document format', format);
      await press(driver, 'Save document');
      const target = path.join(saved, `${name}.${format}`);
      const status = await wait_status(driver, '.output-overlay', (s) => s?.startsWith('Saved to '), `saving ${format}`);
      assert.equal(status, `Saved to ${target}`);
      assert.ok(statSync(target).size > 0);
    }
    assert.equal(
      readFileSync(path.join(saved, `${name}.txt`), 'utf8'),
      `Genesis 1:1–2\n\n${bible}\n\nThe Creation\n\nGenesis 1:1\n${verse_1}\n\nGenesis 1:2\n${verse_2}\n`,
    );
    assert.match(readFileSync(path.join(saved, `${name}.html`), 'utf8'), /^<!doctype html>.*<h1>Genesis 1:1–2<\/h1>/s);
    for (const format of ['odt', 'docx']) {
      const listing = execFileSync('unzip', ['-Z1', path.join(saved, `${name}.${format}`)], { encoding: 'utf8' });
      assert.equal(listing.split('\n')[0], format === 'odt' ? 'mimetype' : '[Content_Types].xml');
    }
    // Beside-then-replace leaves no temporary file behind.
    assert.deepEqual(readdirSync(saved).filter((file) => file.startsWith('.tmp')), []);

    await set_control(driver, 'Document format', 'pdf');
    await press(driver, 'Save document');
    const pdf = path.join(saved, `${name}.pdf`);
    const pdf_status = await wait_status(driver, '.output-overlay', (s) => s?.startsWith('Saved to '), 'saving pdf');
    assert.equal(pdf_status, `Saved to ${pdf}`);
    assert.equal(readFileSync(pdf).subarray(0, 5).toString('latin1'), '%PDF-');
    const pdf_text = execFileSync('pdftotext', [pdf, '-'], { encoding: 'utf8' });
    assert.ok(pdf_text.includes('Genesis 1:2'), pdf_text);
  });

  test('prints the document alone, once its fonts are loaded', async () => {
    const { driver } = program;
    const printed = path.join(saved, 'printed.pdf');
    await press(driver, 'Print');
    await driver.wait(() => existsSync(printed) && statSync(printed).size > 0, 15000, 'nothing was printed');
    let text = '';
    await driver.wait(() => {
      try {
        text = execFileSync('pdftotext', [printed, '-'], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] });
        return text.includes('Genesis 1:2');
      } catch {
        return false;
      }
    }, 15000, 'the printed file is not readable');
    assert.match(text, /Genesis 1:1–2/);
    assert.match(text, /In the beginning God created/);
    // The window behind the overlay is not printed.
    assert.doesNotMatch(text, /Orvelle Tamsel|Print and export|Save document|A quiet place/);
    await press(driver, 'Close output');
    assert.equal(await driver.executeScript('return document.querySelector(".output-overlay")'), null);
  });

  test('an export with passage notes opens the study document in the output view', async () => {
    const { driver } = program;
    await press(driver, 'Export study');
    await driver.wait(
      async () => (await driver.executeScript('return document.querySelector(".output-overlay") !== null')) === true,
      15000,
      'the output view did not open',
    );
    assert.equal(await status_of(driver, '.passage-output'), '');
  });
});

describe('a cancelled save', { timeout: 120000 }, () => {
  test('answers "Save cancelled" and writes nothing', async () => {
    const data = fixture_data_folder();
    const { server, driver } = await start_output_driver(data, { TAMSEL_TEST_SAVE: '' });
    try {
      await open_panel(driver);
      await press(driver, 'Print or save passage');
      await set_control(driver, 'Document format', 'txt');
      await press(driver, 'Save document');
      await wait_status(driver, '.output-overlay', (s) => s === 'Save cancelled', 'the save was not cancelled');
      const downloads = path.join(server.home, 'Downloads');
      const written = existsSync(downloads) ? readdirSync(downloads) : [];
      assert.deepEqual(written, []);
    } finally {
      await driver.quit();
      server.stop();
    }
  });
});
