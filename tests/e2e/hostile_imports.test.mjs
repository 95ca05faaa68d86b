// End-to-end tests of hostile sources in the real orvelle-tamsel, tried as a new user would:
// a Zefania file with a title of 50 MB and a link to /dev/zero imported from the Library
// pane, then a start with a module of a 35 MB title already in the modules folder and one
// whose verse is nested 100,000 deep. Each is refused with its message while the window
// keeps answering.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdirSync, mkdtempSync, readdirSync, symlinkSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { startDriver } from './driver.mjs';
import { artifacts, click, screenshot, wait_for } from './reading.mjs';
import { Key, press } from './workspace.mjs';

const zefania = (title) => `<?xml version="1.0" encoding="UTF-8"?>
<XMLBIBLE biblename="${title}">
<BIBLEBOOK bnumber="1" bname="Genesis"><CHAPTER cnumber="1">
<VERS vnumber="1">In the beginning the orchard was planted.</VERS>
</CHAPTER></BIBLEBOOK>
</XMLBIBLE>
`;

const results = (driver) =>
  driver.executeScript(`return Array.from(document.querySelectorAll(
    'section[data-pane="library"] [role="status"][aria-label="Import results"] p'), (p) => p.textContent.trim())`);

async function wait_results(driver, count, message) {
  let last;
  try {
    await driver.wait(async () => (last = await results(driver)).length >= count, 60000);
  } catch {
    throw new Error(`${message}: ${JSON.stringify(last)}`);
  }
  return last;
}

async function import_source(driver, source) {
  const field = await driver.executeScript('return document.querySelector(\'input[aria-label="Import source path"]\')');
  await field.clear();
  await field.sendKeys(source);
  await click(driver, 'section[data-pane="library"] form button', 'Import');
}

// Calls a command from the page again and again and keeps the longest answer, in
// milliseconds: each call is handled and answered on the program's main thread, so a main
// thread held up shows as a long call.
const start_probe = (driver) =>
  driver.executeScript(`
    const probe = { longest: 0, calls: 0, run: true };
    window.__probe = probe;
    (async () => {
      while (probe.run) {
        const start = performance.now();
        await __TAMSEL__.invoke('module_catalog');
        probe.longest = Math.max(probe.longest, performance.now() - start);
        probe.calls += 1;
        await new Promise((resolve) => setTimeout(resolve, 20));
      }
    })();`);
const stop_probe = (driver) => driver.executeScript('window.__probe.run = false; return window.__probe');

// How long a catalogue call takes from the page, reply included, in milliseconds.
const timed_catalogue = (driver) =>
  driver.executeAsyncScript(`const done = arguments[arguments.length - 1];
    const start = performance.now();
    __TAMSEL__.invoke('module_catalog').then((catalog) => done({ ms: performance.now() - start, catalog }),
      (error) => done({ error: String(error) }));`);

describe('hostile sources', { timeout: 240000 }, () => {
  let server;
  const sources = mkdtempSync(path.join(os.tmpdir(), 'tamsel-hostile-'));
  const huge = path.join(sources, 'huge-title.xml');
  const zero = path.join(sources, 'zero.xml');
  const orchard = path.join(sources, 'orchard.xml');

  before(async () => {
    writeFileSync(huge, zefania('T'.repeat(50 * 1024 * 1024)));
    symlinkSync('/dev/zero', zero);
    writeFileSync(orchard, zefania('Orchard Test Bible'));
    server = await startDriver();
  });
  after(() => server?.stop());

  test('refuses a 50 MB title and a link to /dev/zero from the Library pane, answering throughout', async () => {
    const driver = await server.session();
    try {
      await driver.wait(() => driver.executeScript('return document.documentElement.dataset.ready === "true"'), 20000);
      await click(driver, '.menu-button', 'Panes');
      await driver.executeScript(`
        const entry = Array.from(document.querySelectorAll('.menu-check')).find((label) => label.querySelector('span').textContent.trim() === 'Library folders');
        if (!entry.querySelector('input').checked) entry.querySelector('input').click();`);
      await press(driver, Key.ESCAPE);
      await start_probe(driver);

      await import_source(driver, huge);
      // While the import runs, the page's calls are answered.
      const during = await timed_catalogue(driver);
      assert.equal(during.error, undefined);
      const refused = await wait_results(driver, 1, 'no result for the huge title');
      assert.deepEqual(refused, [`${huge}: Could not save the imported book: Module title is longer than 4096 bytes`]);

      await import_source(driver, zero);
      const zeroed = await wait_results(driver, 2, 'no result for /dev/zero');
      assert.equal(zeroed[1], `${zero}: Not a regular file`);

      await import_source(driver, orchard);
      const imported = await wait_results(driver, 3, 'no result for the orchard');
      assert.equal(imported[2], 'Imported Orchard Test Bible');
      const probe = await stop_probe(driver);
      console.log(`longest of ${probe.calls} calls while importing: ${probe.longest.toFixed(1)} ms`);
      assert.ok(probe.calls > 10 && probe.longest < 500, `the main thread was held: ${JSON.stringify(probe)}`);
      await screenshot(driver, 'hostile-imports-refused.png');
    } finally {
      await driver.quit();
    }
  });

  test('starts with a 35 MB-title module and a verse nested 100,000 deep in its folder, refusing both', async () => {
    const bibles = path.join(server.home, 'data', 'OrvelleTamsel', 'modules', 'bibles');
    const file = path.join(bibles, readdirSync(bibles).find((name) => name.endsWith('.bible')));
    // A copy whose first verse is nested 100,000 deep, as another program could write it.
    const deep = path.join(bibles, 'deep-orchard.bible');
    copyFileSync(file, deep);
    execFileSync('sqlite3', [deep, `UPDATE module SET title='Deep Orchard';
      UPDATE verses SET markup=replace(hex(zeroblob(100000)),'00','<b>')||'deep'||replace(hex(zeroblob(100000)),'00','</b>') WHERE verse=1`]);
    execFileSync('sqlite3', [file, 'UPDATE module SET title=hex(zeroblob(17825792))']);

    const started = Date.now();
    const driver = await server.session();
    try {
      await driver.wait(() => driver.executeScript('return document.documentElement.dataset.ready === "true"'), 20000);
      const ready = Date.now() - started;
      await start_probe(driver);
      const { ms, catalog, error } = await timed_catalogue(driver);
      assert.equal(error, undefined);
      assert.deepEqual(catalog.refused, [{ path: file, message: 'Module title is longer than 4096 bytes' }]);
      assert.ok(!catalog.modules.some((module) => module.key === file));
      const size = JSON.stringify(catalog).length;
      console.log(`ready after ${ready} ms; catalogue reply of ${size} bytes in ${ms.toFixed(1)} ms`);

      await driver.executeScript(`document.querySelector('button[aria-label="Installed modules"]').click()`);
      const shown = await driver.executeScript(
        `return Array.from(document.querySelectorAll('.modules-status .refusal'), (item) => item.textContent.trim())`,
      );
      assert.deepEqual(shown, [`Could not open ${file}: Module title is longer than 4096 bytes`]);
      await driver.executeScript(`document.querySelector('.modules-status .modules-close').click()`);

      // The Bible pane shows the deep verse's chapter as refused, and the page goes on.
      await driver.executeScript(`document.querySelector('[data-pane="bible"] button[aria-label="Open Bible"]').click()`);
      await driver.executeScript(`
        Array.from(document.querySelectorAll('[data-pane="bible"] .module-picker button'))
          .find((button) => button.firstChild.textContent.trim() === 'Deep Orchard').click()`);
      const pane = await wait_for(driver, (state) => state.messages.length > 0, 'no message for the deep verse');
      assert.equal(pane.messages.length, 1);
      assert.match(pane.messages[0], /^Unsafe stored verse/);
      // The module then leaves the catalogue, and the pane goes back to the Bible before it.
      mkdirSync(artifacts, { recursive: true });
      writeFileSync(path.join(artifacts, 'hostile-deep-verse-left.png'), Buffer.from(await driver.takeScreenshot(), 'base64'));
      await new Promise((resolve) => setTimeout(resolve, 1500));  // three refreshes meet the files
      const probe = await stop_probe(driver);
      console.log(`longest of ${probe.calls} calls after the start: ${probe.longest.toFixed(1)} ms`);
      assert.ok(probe.calls > 10 && probe.longest < 500, `the main thread was held: ${JSON.stringify(probe)}`);

      await driver.executeScript(`document.querySelector('button[aria-label="Installed modules"]').click()`);
      await screenshot(driver, 'hostile-module-refused-at-start.png');
    } finally {
      await driver.quit();
    }
  });
});
