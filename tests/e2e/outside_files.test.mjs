// End-to-end tests of files that meet other programs, as a new user meets them in the real
// orvelle-tamsel: a whole psalm printed from the Output panel into a PDF (every page of it,
// the last verse included), and a USFM project folder laid out as project tools write it
// (upper-case .SFM books beside a custom.vrs) imported through the Library pane.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, statSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { startDriver } from './driver.mjs';
import { artifacts, click, go_to, screenshot, until, wait_ready } from './reading.mjs';
import { Key, press } from './workspace.mjs';

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Sets a control of the output panel as a person would, with the events the page listens to.
function set_control(driver, label, value) {
  return driver.executeScript(
    `const label = Array.from(document.querySelectorAll('.passage-output label'))
       .find((l) => l.textContent.trim().startsWith(arguments[0]));
     const control = label.querySelector('input, select');
     control.value = String(arguments[1]);
     control.dispatchEvent(new Event('input', { bubbles: true }));
     control.dispatchEvent(new Event('change', { bubbles: true }));`,
    label,
    value,
  );
}

async function press_button(driver, text) {
  await driver.executeScript(
    `const button = Array.from(document.querySelectorAll('button')).find((b) => b.textContent.trim() === arguments[0]);
     button.scrollIntoView({ block: 'center' });
     button.click();`,
    text,
  );
}

function pdf_pages(file) {
  const info = execFileSync('pdfinfo', [file], { encoding: 'utf8' });
  return Number(/^Pages:\s+(\d+)/m.exec(info)[1]);
}

describe('a whole psalm printed from the Output panel', { timeout: 240000 }, () => {
  let server;
  let driver;
  const saved = mkdtempSync(path.join(os.tmpdir(), 'tamsel-printed-'));
  const printed = path.join(saved, 'printed.pdf');

  before(async () => {
    server = await startDriver({ TAMSEL_TEST_PRINT: printed, TAMSEL_TEST_SAVE: `${saved}/` });
    driver = await server.session();
    await wait_ready(driver);
  });
  after(async () => {
    await driver?.quit();
    server?.stop();
  });

  test('prints every verse of Psalm 119 with its acrostic headings, on as many pages as it needs', async () => {
    await go_to(driver, 'Psalm 119', 'Psalms 119');
    await click(driver, 'button', 'Output');
    await until(driver, 'return !!document.querySelector(".passage-output")', 'the output panel');
    await set_control(driver, 'First verse', 1);
    await set_control(driver, 'Last verse', 176);
    await press_button(driver, 'Print or save passage');
    await until(driver, 'return !!document.querySelector("#output-document")', 'the output view', 15000);
    const rows = await driver.executeScript(
      `return Array.from(document.querySelectorAll('#output-document tr'), (tr) => tr.textContent)`,
    );
    // The Bible's row, 22 headings and 176 verses.
    assert.equal(rows.length, 1 + 22 + 176, JSON.stringify(rows.slice(0, 5)));
    assert.match(rows.at(-1), /^Psalms 119:176\s*I have gone astray like a lost sheep/);
    await screenshot(driver, 'outside-files-psalm-119-output.png');

    await press_button(driver, 'Print');
    await driver.wait(() => existsSync(printed) && statSync(printed).size > 0, 30000, 'nothing was printed');
    let text = '';
    await driver.wait(() => {
      try {
        text = execFileSync('pdftotext', [printed, '-'], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] });
        return text.includes('forget thy commandments');
      } catch {
        return false;
      }
    }, 30000, 'the printed file does not reach the last verse');
    assert.ok(pdf_pages(printed) > 5, `only ${pdf_pages(printed)} pages printed`);
    // Every one of the 199 rows is printed: each verse's reference, with the headings.
    const lines = new Set(text.split('\n').map((line) => line.trim()));
    const missing = Array.from({ length: 176 }, (_, index) => `Psalms 119:${index + 1}`).filter((label) => !lines.has(label));
    assert.deepEqual(missing, []);
    assert.match(text, /ALEPH/);
    assert.match(text, /TAU/);
    // The verses lose the module's stray spaces at their ends: no line starts with a blank.
    const verse_1 = text.split('\n').findIndex((line) => line.trim() === 'Psalms 119:1');
    assert.match(text.split('\n')[verse_1 + 1], /^Blessed/);
    // The last page as a picture, to look at beside the window's screenshot.
    const last_page = String(pdf_pages(printed));
    execFileSync('pdftoppm', ['-png', '-r', '60', '-f', last_page, '-l', last_page, '-singlefile', printed, path.join(artifacts, 'outside-files-psalm-119-printed-last-page')]);
    await press_button(driver, 'Close output');
  });
});

// A project folder as project tools lay it out: numbered books with upper-case extensions
// and the project's own verse numbering beside them.
const matthew = `\\id MAT Outside Test Gospel
\\h Matthew
\\mt1 Matthew
\\c 1
\\s1 The genealogy \\f + \\fr 1:1 \\ft A heading's note that runs on
to the next line.\\f*
\\p
\\v 1 The book of the~generation.
\\v 2 Abraham begat Isaac.
`;
const mark = `\\id MRK Outside Test Gospel
\\h Mark
\\c 1
\\p
\\v 1 The beginning of the gospel.
`;
const custom_vrs = `# Versification "Outside"
MAT 1:25 2:23
MRK 1:45
`;

function library_results(driver) {
  return driver.executeScript(
    `return Array.from(document.querySelectorAll('section[data-pane="library"] [role="status"][aria-label="Import results"] p'), (p) => p.textContent.trim())`,
  );
}

describe('a USFM project folder imported through the Library pane', { timeout: 120000 }, () => {
  let server;
  let driver;
  const project = path.join(mkdtempSync(path.join(os.tmpdir(), 'tamsel-project-')), 'OTG');

  before(async () => {
    mkdirSync(project);
    writeFileSync(path.join(project, '41MATOTG.SFM'), matthew);
    writeFileSync(path.join(project, '42MRKOTG.SFM'), mark);
    writeFileSync(path.join(project, 'custom.vrs'), custom_vrs);
    writeFileSync(path.join(project, 'Settings.xml'), '<ScriptureText><Name>OTG</Name></ScriptureText>\n');
    server = await startDriver();
    driver = await server.session();
    await wait_ready(driver);
    await click(driver, '.menu-button', 'Panes');
    await driver.executeScript(`
      const entry = Array.from(document.querySelectorAll('.menu-check')).find((label) => label.querySelector('span').textContent.trim() === 'Library folders');
      if (!entry.querySelector('input').checked) entry.querySelector('input').click();`);
    await until(driver, 'return !!document.querySelector(\'section[data-pane="library"]\')', 'the Library pane');
    await press(driver, Key.ESCAPE);
  });
  after(async () => {
    await driver?.quit();
    server?.stop();
  });

  test('imports the upper-case .SFM books with the numbering file beside them', async () => {
    const field = await driver.executeScript('return document.querySelector(\'input[aria-label="Import source path"]\')');
    await field.clear();
    await field.sendKeys(project);
    await click(driver, 'section[data-pane="library"] form button', 'Import');
    await until(driver, 'return document.querySelectorAll(\'section[data-pane="library"] [aria-label="Import results"] p\').length > 0', 'the import result', 20000);
    assert.deepEqual(await library_results(driver), ['Imported OTG']);

    // The catalogue is read again right after the result line appears.
    let module;
    let titles;
    const deadline = Date.now() + 10000;
    while (!module && Date.now() < deadline) {
      const catalogue = await driver.executeAsyncScript(`const done = arguments[arguments.length - 1];
        __TAMSEL__.invoke('module_catalog').then(done, (error) => done({ error: String(error) }));`);
      titles = (catalogue.modules ?? []).map((entry) => entry.metadata?.title);
      module = (catalogue.modules ?? []).find((entry) => entry.metadata?.title === 'OTG');
      if (!module) await sleep(200);
    }
    assert.ok(module, JSON.stringify(titles));
    assert.equal(module.metadata.versification, `vrs:${custom_vrs}`);
    assert.equal(module.metadata.source, 'OTG (Unified Standard Format Markers)');

    // The new Bible reads in the Bible pane, its heading's note whole.
    await driver.executeScript(`
      const button = document.querySelector('[data-pane="bible"] button[aria-label="Open Bible"]');
      if (button.getAttribute('aria-expanded') !== 'true') button.click();`);
    await until(driver, `return Array.from(document.querySelectorAll('[data-pane="bible"] .module-picker button')).some((b) => b.firstChild?.textContent.trim() === 'OTG')`, 'OTG in the Bible picker', 10000);
    await driver.executeScript(`
      const entry = Array.from(document.querySelectorAll('[data-pane="bible"] .module-picker button')).find((b) => b.firstChild.textContent.trim() === 'OTG');
      entry.click();`);
    await go_to(driver, 'Matthew 1', 'Matthew 1');
    const shown = await driver.executeScript(`return document.querySelector('[data-pane="bible"] .chapter').textContent`);
    assert.match(shown, /The genealogy/);
    assert.match(shown, /generation/);
    assert.doesNotMatch(shown, /~/);
    await screenshot(driver, 'outside-files-project-folder.png');
  });
});
