// End-to-end tests of the Notes pane and the note editor in the real program: a study note
// typed just before the window closes is saved and marked after a restart; a stale save
// from a second window offers to keep the text as a separate topic note; a note over the
// size limit keeps its text and says so; backup, restore and undo; pasted hostile HTML is
// stored clean and never runs; a passage typed in a note becomes a link that opens it.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { chmodSync, existsSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';

import { binary, until, waitForPage } from './driver.mjs';
import { click, fixture_data_folder, screenshot, start_reading_driver, wait_ready } from './reading.mjs';

const require = createRequire(new URL('../../frontend/package.json', import.meta.url));
const { By } = require('selenium-webdriver');

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

const invoke = (driver, name, args = {}) =>
  driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     __TAMSEL__.invoke(arguments[0], arguments[1]).then((value) => done({ value }), (error) => done({ error }));`,
    name,
    args,
  );
const notes = async (driver, action, args = {}) => {
  const reply = await invoke(driver, 'notes_action', { action, args });
  if ('error' in reply) throw new Error(reply.error);
  return reply.value;
};

// The program runs through a wrapper that records its exit code, so that a test can wait for
// the program to end after the window was closed.
function wrapper(home) {
  const file = path.join(home, 'orvelle-tamsel-wrapped');
  writeFileSync(file, `#!/bin/sh\nsetpriv --pdeathsig KILL -- "${binary}" "$@" &\nwait $!\necho $? > "$0.exit"\n`);
  chmodSync(file, 0o755);
  return file;
}

const show_notes = (driver) =>
  driver.executeScript(`window.dispatchEvent(new CustomEvent('study-open', { detail: 'notes' })); return true`);

const text_of = (driver, css) => driver.executeScript(`return document.querySelector(arguments[0])?.textContent.trim() ?? null`, css);
const save_status = (driver) => text_of(driver, '.note-save-status');

async function open_editor(driver) {
  await until(() => driver.executeScript(`return !!document.querySelector('.notes-pane:not([aria-busy="true"])')`), 'the notes pane');
  await until(async () => {
    const write = await driver.executeScript(`const b = document.querySelector('.write-note'); if (b) b.click(); return !!document.querySelector('.note-surface')`);
    return write;
  }, 'the note editor');
}

async function choose_kind(driver, kind) {
  await driver.executeScript(
    `const select = document.querySelector('select[aria-label="Note kind"]');
     select.value = arguments[0];
     select.dispatchEvent(new Event('change', { bubbles: true }));`,
    kind,
  );
}

async function add_topic(driver) {
  await choose_kind(driver, 'topic');
  await click(driver, '.notes-bar button', 'Add topic note');
  await until(async () => (await driver.executeScript(`return document.querySelector('input[aria-label="Note title"]')?.value`)) === 'New topic note', 'the new topic note');
}

async function type_into_note(driver, text) {
  const surface = await driver.findElement(By.css('.note-surface'));
  await surface.click();
  await surface.sendKeys(text);
}

describe('the Notes pane', { timeout: 240000 }, () => {
  let server;
  let driver;
  let data;

  before(async () => {
    data = fixture_data_folder();
    server = await start_reading_driver(data);
  });
  after(async () => {
    try {
      await driver?.quit();
    } catch {
      // the program may have ended with its window
    }
    server?.stop();
  });

  test('a study note typed just before the window closes is saved and marked after a restart', async () => {
    const file = wrapper(server.home);
    rmSync(`${file}.exit`, { force: true });
    driver = await server.session({ binary: file });
    await wait_ready(driver);
    await click(driver, '.chapter .verse[data-verse="2"]');
    await show_notes(driver);
    await open_editor(driver);
    assert.equal(await text_of(driver, '.notes-place'), 'GEN 1:2 · eng');
    await type_into_note(driver, 'Without form and void');
    // Closed at once: well inside the 1,500 ms before the note would save on its own.
    await driver.executeScript('setTimeout(() => window.close(), 0); return true');
    await until(() => existsSync(`${file}.exit`), 'the program to exit', 20000);
    assert.equal(readFileSync(`${file}.exit`, 'utf8').trim(), '0');
    try {
      await driver.quit();
    } catch {
      // the window has gone with the program
    }

    driver = await server.session();
    await wait_ready(driver);
    await until(() => driver.executeScript(`return !!document.querySelector('.verse[data-verse="2"] .note-marker[aria-label="Study note for verse 2"]')`), 'the note marker of verse 2');
    const stored = (await notes(driver, 'list')).filter((item) => item.kind === 'study');
    assert.equal(stored.length, 1);
    const full = await notes(driver, 'get', { id: stored[0].id });
    assert.match(full.html, /Without form and void/);
    assert.deepEqual(full.passage, { book: 'GEN', chapter: 1, verse: 2, part: '' });
    await click(driver, '.chapter .verse[data-verse="2"]');
    await show_notes(driver);
    await open_editor(driver);
    await until(async () => /Without form and void/.test(await text_of(driver, '.note-surface')), 'the saved text in the editor');
    await screenshot(driver, 'notes-pane-study-note-after-restart.png');
  });

  test('moving to another verse within the autosave pause saves the note first', async () => {
    await type_into_note(driver, ', and darkness');
    await click(driver, '.chapter .verse[data-verse="1"]');
    await until(async () => (await text_of(driver, '.notes-place')) === 'GEN 1:1 · eng', 'the note of verse 1');
    const [saved] = await notes(driver, 'matching', { kind: 'study', scheme: 'eng', passage: { book: 'GEN', chapter: 1, verse: 2, part: '' } });
    assert.match(saved.html, /Without form and void, and darkness/);
    // The note of verse 1 was never typed into, so it is not stored.
    assert.deepEqual(await notes(driver, 'matching', { kind: 'study', scheme: 'eng', passage: { book: 'GEN', chapter: 1, verse: 1, part: '' } }), []);
  });

  test('a stale save from a second window offers to keep the text as a separate topic note', async () => {
    await click(driver, '.chapter .verse[data-verse="3"]');
    await open_editor(driver);
    await type_into_note(driver, 'First thoughts');
    await until(async () => (await save_status(driver)) === 'Saved', 'the first save');
    const main = await driver.getWindowHandle();
    const [mine] = await notes(driver, 'matching', { kind: 'study', scheme: 'eng', passage: { book: 'GEN', chapter: 1, verse: 3, part: '' } });

    // The other window saves the same note from the revision both windows read.
    await driver.switchTo().newWindow('window');
    await waitForPage(driver);
    await notes(driver, 'save', { item: { ...mine, html: '<p>Other window</p>' } });
    await driver.close();
    await driver.switchTo().window(main);

    await type_into_note(driver, ' and more');
    await until(async () => /changed in another window/.test(await save_status(driver)), 'the conflict text');
    assert.match(await save_status(driver), /^Saving failed — text kept\. This note changed in another window\..* automatic retry paused\.$/);
    await screenshot(driver, 'notes-pane-conflict.png');
    await click(driver, '.notes-save button', 'Keep as separate topic note');
    await until(async () => (await text_of(driver, '.notes-message')) === 'Kept this text as a separate topic note.', 'the kept message');
    const items = await notes(driver, 'list');
    const recovered = items.find((item) => item.kind === 'topic' && item.title === 'Recovered study note');
    assert.ok(recovered, 'the recovered topic note');
    assert.match((await notes(driver, 'get', { id: recovered.id })).html, /First thoughts and more/);
    assert.match((await notes(driver, 'get', { id: mine.id })).html, /Other window/);
  });

  test('a note over the size limit keeps its text and says so, without retrying', async () => {
    await add_topic(driver);
    await open_editor(driver);
    await click(driver, '.note-toolbar button', 'Source view');
    // Over 16 MiB of HTML: the store refuses it.
    await driver.executeScript(
      `const area = document.querySelector('textarea[aria-label="Note source"]');
       area.value = '<p>' + 'word '.repeat(200) + '</p>'.repeat(1) + ('<p>' + 'x'.repeat(4000) + '</p>').repeat(4300);
       area.dispatchEvent(new Event('input', { bubbles: true }));
       return true;`,
    );
    await click(driver, '.notes-save button', 'Save now');
    await until(async () => /^Saving failed — text kept\. /.test((await save_status(driver)) ?? ''), 'the failure text', 60000);
    const status = await save_status(driver);
    assert.match(status, /Note is too large/);
    assert.ok(status.endsWith(' Remove oversized content or keep a separate copy before reopening; automatic retry paused.'), status);
    assert.equal(
      await text_of(driver, '.notes-unsaved'),
      'A note has unsaved text. Keep this window open and use Save now to retry.',
    );
    // The text is still in the editor.
    assert.ok(await driver.executeScript(`return document.querySelector('.note-surface').textContent.length > 16000000`));
    await screenshot(driver, 'notes-pane-too-large.png');
    // Remove the oversized text so that the window may close later.
    await driver.executeScript(
      `const area = document.querySelector('textarea[aria-label="Note source"]');
       area.value = '<p>short again</p>';
       area.dispatchEvent(new Event('input', { bubbles: true }));`,
    );
    await click(driver, '.notes-save button', 'Save now');
    await until(async () => (await save_status(driver)) === 'Saved', 'the shorter note saved', 30000);
    await click(driver, '.note-toolbar button', 'Apply source');
  });

  test('backup, restore and undo restore', async () => {
    await add_topic(driver);
    await driver.executeScript(`document.querySelector('.notes-backups').open = true`);
    await click(driver, '.notes-backups button', 'Back up now');
    await until(() => driver.executeScript(`return document.querySelectorAll('select[aria-label="Backup day"] option').length > 1`), 'the backup in the list');
    const label = await driver.executeScript(`return document.querySelector('select[aria-label="Backup day"] option:nth-child(2)').textContent`);
    assert.match(label, / · Backup$/);

    const input = await driver.findElement(By.css('input[aria-label="Note title"]'));
    await input.clear();
    await input.sendKeys('After the backup');
    await until(async () => (await save_status(driver)) === 'Saved', 'the new title saved');

    await driver.executeScript(
      `const select = document.querySelector('select[aria-label="Backup day"]');
       select.value = select.options[1].value;
       select.dispatchEvent(new Event('change', { bubbles: true }));`,
    );
    await click(driver, '.notes-backups button', 'Preview backup');
    await until(() => driver.executeScript(`return !!document.querySelector('.backup-preview')`), 'the preview');
    const lines = await driver.executeScript(`return Array.from(document.querySelectorAll('.backup-preview li'), (li) => li.textContent)`);
    assert.ok(lines.includes('topic note: New topic note'), JSON.stringify(lines));
    await screenshot(driver, 'notes-pane-backup-preview.png');
    await click(driver, '.notes-backups button', 'Restore this backup');
    await until(async () => (await text_of(driver, '.notes-message')) === 'Restored. The previous state is available with Undo restore.', 'the restore');
    let titles = (await notes(driver, 'list')).filter((item) => item.kind === 'topic').map((item) => item.title);
    assert.ok(!titles.includes('After the backup') && titles.includes('New topic note'), JSON.stringify(titles));

    await click(driver, '.notes-backups button', 'Undo restore');
    await until(async () => (await notes(driver, 'list')).some((item) => item.title === 'After the backup'), 'the undone restore');
    titles = (await notes(driver, 'list')).filter((item) => item.kind === 'topic').map((item) => item.title);
    assert.ok(titles.includes('After the backup'));
  });

  test('pasted hostile HTML never runs and is stored clean', async () => {
    await add_topic(driver);
    await open_editor(driver);
    const hostile = [
      '<p>Kept text<script>window.__ran = "script"</script></p>',
      '<img src="x" onerror="window.__ran = \'onerror\'">',
      '<p onmouseover="window.__ran = \'event\'">hover</p>',
      '<a href="javascript:window.__ran = \'link\'">bad link</a>',
      '<p style="color: expression(alert(1)); background-image: url(javascript:alert(1))">styled</p>',
      '<img src="data:image/svg+xml;base64,PHN2ZyB4bWxucz0iaHR0cDovL3d3dy53My5vcmcvMjAwMC9zdmciIG9ubG9hZD0id2luZG93Ll9fcmFuPSdzdmcnIi8+">',
      '<iframe src="javascript:parent.__ran = \'frame\'"></iframe>',
    ].join('');
    const pasted = await driver.executeScript(
      `const surface = document.querySelector('.note-surface');
       surface.focus();
       const data = new DataTransfer();
       data.setData('text/html', arguments[0]);
       data.setData('text/plain', 'plain');
       const event = new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true });
       surface.dispatchEvent(event);
       return event.defaultPrevented;`,
      hostile,
    );
    assert.equal(pasted, true, 'the editor took the paste');
    await until(async () => /Kept text/.test(await text_of(driver, '.note-surface')), 'the pasted text');
    await driver.executeScript(`document.querySelector('.note-surface a')?.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true }))`);
    await until(async () => (await save_status(driver)) === 'Saved', 'the pasted note saved');
    await sleep(500);
    assert.equal(await driver.executeScript('return window.__ran ?? null'), null);
    const id = await driver.executeScript(`return document.querySelector('select[aria-label="Choose personal item"]').value`);
    const html = (await notes(driver, 'get', { id })).html;
    assert.match(html, /Kept text/);
    for (const bad of [/<script/i, /onerror/i, /onmouseover/i, /javascript:/i, /expression/i, /svg/i, /<iframe/i, /url\(/i]) assert.doesNotMatch(html, bad);
    await screenshot(driver, 'notes-pane-pasted-clean.png');
  });

  test('a passage typed in a note becomes a link that opens it', async () => {
    await add_topic(driver);
    await open_editor(driver);
    await type_into_note(driver, 'Compare John 1:1 here');
    const href = await until(() => driver.executeScript(`return document.querySelector('.note-surface a[href^="tamsel:"]')?.getAttribute('href') ?? null`), 'the passage link');
    assert.equal(href, 'tamsel:John%201%3A1');
    await screenshot(driver, 'notes-pane-passage-link.png');
    await driver.executeScript(`document.querySelector('.note-surface a[href^="tamsel:"]').click()`);
    await until(async () => (await text_of(driver, '.caption span')) === 'John 1', 'John 1 in the Bible pane');
  });
});
