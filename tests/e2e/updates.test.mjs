// End-to-end tests of the Help menu, the About dialog, the compact header and the updates
// window in the real program: About opens from F1 and from the Help menu and lists MuPDF's and
// Tesseract's notices, read anew at every opening; the header turns compact in a narrow
// window; and a portable copy (a copy of the program in a folder of its own, started with
// $APPIMAGE and $APPDIR) finds a newer version at a loopback update server, downloads it with
// progress, installs it over its own file and restarts into it.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { copyFileSync, mkdirSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import { createRequire } from 'node:module';
import os from 'node:os';
import path from 'node:path';

import { binary, startDriver, until as wait_until } from './driver.mjs';
import { artifacts, click, screenshot, until } from './reading.mjs';
import { Key, press } from './workspace.mjs';
import { end_programs, poll, processes_of, reads_test_source, start_update_server, update_from_footer } from './update_server.mjs';

const F1 = '\uE031';
const program_folder = path.dirname(binary);

// Text of too little contrast inside `scope`, by axe-core's rule (run through the driver: the
// page's content security policy refuses a script element).
const require = createRequire(new URL('../../frontend/package.json', import.meta.url));
async function low_contrast(driver, scope) {
  if (!(await driver.executeScript('return typeof window.axe === "object"')))
    await driver.executeScript(`${readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8')}\n;return true;`);
  return driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     window.axe.run(document.querySelector(arguments[0]), { runOnly: { type: 'rule', values: ['color-contrast'] } }).then(
       (result) => done(result.violations.flatMap((v) => v.nodes.map((n) => n.target.join(' ') + ': ' + n.failureSummary))),
       (error) => done(['axe failed: ' + error]));`,
    scope,
  );
}

const about_state = (driver) =>
  driver.executeScript(`
    const dialog = document.querySelector('dialog.about-dialog');
    return {
      open: dialog?.open ?? false,
      notices: dialog?.querySelector('[data-notices]')?.textContent ?? '',
      source: dialog?.querySelector('[data-notices]')?.dataset.source ?? '',
    };`);

const close_about = (driver) => click(driver, 'dialog.about-dialog [aria-label="Close About"]');

describe('About, the Help menu and the header', { timeout: 180000 }, () => {
  let server;
  let driver;

  before(async () => {
    server = await startDriver();
    driver = await server.session();
    await until(driver, 'return document.documentElement.dataset.ready === "true"', 'the workspace', 30000);
  });
  after(async () => {
    await driver?.quit();
    server?.stop();
  });

  test('F1 and the Help menu open About, which reads its notices at every opening', async () => {
    await press(driver, F1);
    let state = await until(
      driver,
      `const text = document.querySelector('dialog.about-dialog[open] [data-notices]')?.textContent ?? '';
       return text.includes('Artifex') && text.includes('tesseract') ? text.length : 0;`,
      'the notices after F1',
      20000,
    );
    assert.ok(state > 50000, `the notices are ${state} characters long`);
    state = await about_state(driver);
    assert.match(state.notices, /^Orvelle Tamsel 1\.0\.4\nCopyright /);
    for (const part of ['Bundled dependency notices', 'MuPDF', 'GNU AFFERO GENERAL PUBLIC LICENSE', 'Tesseract OCR', 'Apache License', 'Leptonica', 'engKJV2006eb', 'SIL OPEN FONT LICENSE'])
      assert.ok(state.notices.includes(part), `the notices name ${part}`);
    await screenshot(driver, 'about-dialog.png');
    assert.deepEqual(await low_contrast(driver, 'dialog.about-dialog'), []);
    const first_source = state.source;
    assert.match(first_source, /^\/assets\/licenses-[\w-]+\.js\?/);
    // While About is open the page's keys wait: the theme key changes nothing.
    const theme = await driver.executeScript('return document.documentElement.dataset.theme');
    await press(driver, 'l');
    assert.equal(await driver.executeScript('return document.documentElement.dataset.theme'), theme);
    await close_about(driver);
    await until(driver, 'return !document.querySelector("dialog.about-dialog").open', 'About closed');

    await click(driver, 'header .menu-button', 'Help');
    const items = await driver.executeScript(
      `return Array.from(document.querySelectorAll('header .menu-list button, header .menu-list .menu-label'), (item) => [item.textContent.trim(), item.title]);`,
    );
    assert.deepEqual(items.slice(0, 3).map(([text]) => text), ['About Orvelle Tamsel', 'Check for updates…', 'Learn more']);
    assert.ok(items.length > 3 && items.slice(3).every(([text, title]) => text !== '' && title.startsWith('https://')), JSON.stringify(items));
    await screenshot(driver, 'help-menu.png');
    // The second opening in the other theme.
    await press(driver, Key.ESCAPE);
    await until(driver, 'return !document.querySelector("header .menu-list")', 'the Help menu closed');
    await press(driver, 'l');
    await until(driver, `return document.documentElement.dataset.theme !== arguments[0]`, 'the other theme', 8000, theme);
    await click(driver, 'header .menu-button', 'Help');
    await click(driver, 'header .menu-list button', 'About Orvelle Tamsel');
    await until(driver, `return document.querySelector('dialog.about-dialog[open] [data-notices]')?.textContent.includes('Artifex')`, 'the notices after the Help menu');
    assert.deepEqual(await low_contrast(driver, 'dialog.about-dialog'), []);
    await screenshot(driver, 'about-dialog-dark.png');
    // Each opening asks for the asset under a query of its own, which the module cache has not seen.
    const second_source = (await about_state(driver)).source;
    assert.notEqual(second_source, first_source);
    assert.equal(second_source.split('?')[0], first_source.split('?')[0]);
    await close_about(driver);
  });

  test('the header turns compact in a narrow window and back in a wide one', async () => {
    const compact = () => driver.executeScript('return document.querySelector("header.app-header").classList.contains("compact")');
    await until(driver, 'return !document.querySelector("header.app-header").classList.contains("compact")', 'a header of one row at full width');
    await driver.manage().window().setRect({ width: 760, height: 700 });
    await until(driver, 'return document.querySelector("header.app-header").classList.contains("compact")', 'a compact header at 760 pixels', 15000);
    await screenshot(driver, 'header-compact.png');
    await driver.manage().window().setRect({ width: 1500, height: 900 });
    await until(driver, 'return !document.querySelector("header.app-header").classList.contains("compact")', 'a full header again', 15000);
    assert.equal(await compact(), false);
  });
});

describe('a portable copy updates itself', { timeout: 300000, skip: !reads_test_source(program_folder) && 'the program is not a test build (TAMSEL_UPDATE_TEST_SOURCE)' }, () => {
  let server;
  let driver;
  let stand_in;
  let copy;
  const left = [];

  before(async () => {
    copy = mkdtempSync(path.join(os.tmpdir(), 'tamsel-portable-'));
    for (const name of ['orvelle-tamsel', 'orvelle-tamsel-desktop.so', 'orvelle-tamsel-reader.so']) copyFileSync(path.join(program_folder, name), path.join(copy, name));
    execFileSync('chmod', ['0755', path.join(copy, 'orvelle-tamsel')]);
    for (const folder of ['built-in-books', 'book-converter', 'reader-runtime'])
      try {
        execFileSync('cp', ['-r', path.join(program_folder, folder), copy]);
      } catch {
        // Not every build lays every folder beside the program.
      }
    // The new version's file: the same program, so that the restarted one runs.
    const work = mkdtempSync(path.join(os.tmpdir(), 'tamsel-update-server-'));
    stand_in = await start_update_server({ build: path.dirname(program_folder), folder: work, version: '1.0.5', kind: 'AppImage', package_file: path.join(program_folder, 'orvelle-tamsel') });
    server = await startDriver({ APPIMAGE: path.join(copy, 'orvelle-tamsel'), APPDIR: copy, TAMSEL_TEST_UPDATE_SOURCE: stand_in.source_file });
    // Automatic checks are on and none ran yet, so the first start checks.
    mkdirSync(path.join(server.home, 'data', 'OrvelleTamsel'), { recursive: true });
    writeFileSync(path.join(server.home, 'data', 'OrvelleTamsel', 'updates.json'), '{"automatic":true,"last_check":0}');
    driver = await server.session({ binary: path.join(copy, 'orvelle-tamsel') });
  });
  after(async () => {
    await driver?.quit().catch(() => {});
    server?.stop();
    end_programs(left);
    await stand_in?.close();
    if (copy) rmSync(copy, { recursive: true, force: true });
  });

  test('the footer offers the new version; the window downloads, installs and restarts into the replaced file', async () => {
    const file = path.join(copy, 'orvelle-tamsel');
    const before_install = statSync(file);
    const running = new Set(processes_of(file).map((entry) => entry.pid));
    // The window's text is read for contrast while it downloads, before the restart ends the session.
    let contrast = null;
    const seen = await update_from_footer(driver, wait_until, {
      version: '1.0.5',
      shot: async (name) => {
        await screenshot(driver, `portable-update-${name}`);
        if (name === 'downloading.png') contrast = await low_contrast(driver, 'dialog.updates-window');
      },
    });
    assert.deepEqual(contrast, []);
    assert.equal(seen.checked.newest, '1.0.5');
    assert.ok(seen.checked.buttons.includes('Install update'), JSON.stringify(seen.checked));
    assert.equal(seen.downloading.status, 'Downloading update…');
    assert.equal(seen.downloading.close_disabled, true, 'the window cannot be closed while it downloads');
    assert.match(seen.downloading.line, /^\d+ of \d+ kilobytes$/);
    assert.ok(seen.installed.buttons.includes('Restart now') && seen.installed.buttons.includes('Check again (disabled)'), JSON.stringify(seen.installed));

    const after_install = statSync(file);
    assert.notEqual(after_install.ino, before_install.ino, 'the program file was replaced');
    assert.equal(after_install.mode & 0o777, before_install.mode & 0o777, 'the replacement keeps the permission bits');
    assert.ok(after_install.mode & 0o100, 'the replacement is executable');
    assert.deepEqual(readFileSync(file), readFileSync(path.join(program_folder, 'orvelle-tamsel')));

    const restarted = await poll(() => processes_of(file).find((entry) => !running.has(entry.pid)), 'the restarted program', 30000);
    left.push(restarted.pid);
    assert.ok(!restarted.environ.split('\0').some((variable) => /^(APPIMAGE|APPDIR)=/.test(variable)), 'the restarted program runs without APPIMAGE and APPDIR');
    // The restarted window, as the user sees the screen.
    await new Promise((resolve) => setTimeout(resolve, 3000));
    mkdirSync(artifacts, { recursive: true });
    try {
      execFileSync('import', ['-window', 'root', path.join(artifacts, 'portable-update-restarted.png')]);
    } catch {
      // No picture without ImageMagick; the process check above stands.
    }
  });
});
