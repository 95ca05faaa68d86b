// End-to-end test of the personal notes through the page's bridge in the real program: a
// note saved in the main window is listed and read back, every window hears
// "notes-changed", and a stale save from a second window is refused with the conflict text.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';

import { startDriver, until, waitForPage } from './driver.mjs';

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

const invoke = (driver, name, args = {}) =>
  driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     __TAMSEL__.invoke(arguments[0], arguments[1]).then((value) => done({ value }), (error) => done({ error }));`,
    name,
    args,
  );
const notes = (driver, action, args = {}) => invoke(driver, 'notes_action', { action, args });

// Records every "notes-changed" of this window in window.notesChanged.
const listenForChanges = (driver) =>
  driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     window.notesChanged = [];
     __TAMSEL__.listen('notes-changed', (event) => window.notesChanged.push(event.payload))
       .then(() => done(true), (error) => done(String(error)));`,
  );
const changesSeen = (driver) => driver.executeScript('return window.notesChanged');

async function switchToPage(driver, address) {
  const handle = await until(async () => {
    for (const handle of await driver.getAllWindowHandles()) {
      await driver.switchTo().window(handle);
      if ((await driver.getCurrentUrl()).endsWith(address)) return handle;
    }
    return null;
  }, `a window showing ${address}`);
  await waitForPage(driver);
  return handle;
}

const note = {
  id: '3f2c7a9e-1b4d-4e8a-9c6f-0a1b2c3d4e5f',
  kind: 'study',
  title: 'The shepherd',
  folder: '',
  scheme: 'eng',
  passage: { book: 'PSA', chapter: 23, verse: 1, part: '' },
  document: { type: 'doc', content: [{ type: 'paragraph' }] },
  html: '<p>The Lord is my <b>shepherd</b><script>alert(1)</script></p>',
  color: '#ffe08a',
  label: '',
  changed: 0,
  revision: 0,
  deleted: false,
};

describe('personal notes', { timeout: 120000 }, () => {
  let server;
  let driver;

  before(async () => {
    server = await startDriver();
    driver = await server.session();
  });
  after(async () => {
    await driver?.quit();
    server?.stop();
  });

  test('a saved note is listed, read back and announced to every window', async () => {
    const main = await driver.getWindowHandle();
    assert.deepEqual(await invoke(driver, 'open_pane', { pane: 'notes' }), { value: null });
    const pane = await switchToPage(driver, 'index.html?pane=notes');
    assert.equal(await listenForChanges(driver), true);
    await driver.switchTo().window(main);
    assert.equal(await listenForChanges(driver), true);

    const saved = await notes(driver, 'save', { item: note });
    assert.equal(saved.error, undefined);
    assert.equal(saved.value.revision, 1);
    assert.ok(saved.value.changed > 0);
    assert.equal(saved.value.html, '<p>The Lord is my <b>shepherd</b></p>');

    const listed = await notes(driver, 'list');
    assert.equal(listed.value.length, 1);
    assert.equal(listed.value[0].title, 'The shepherd');
    assert.equal(listed.value[0].html, '');
    assert.equal(listed.value[0].document, null);
    assert.deepEqual((await notes(driver, 'get', { id: note.id })).value, saved.value);

    await until(async () => (await changesSeen(driver)).length === 1, 'notes-changed in the main window');
    await driver.switchTo().window(pane);
    await until(async () => (await changesSeen(driver)).length === 1, 'notes-changed in the pane window');
    assert.deepEqual(await changesSeen(driver), [null]);

    // The pane window still holds the note as it was before the save.
    const stale = await notes(driver, 'save', { item: { ...note, html: '<p>other text</p>' } });
    assert.deepEqual(stale, {
      error: 'This note changed in another window. Keep this text and reopen the saved note before merging.',
    });
    await sleep(500);
    assert.deepEqual(await changesSeen(driver), [null]);
    assert.deepEqual((await notes(driver, 'get', { id: note.id })).value, saved.value);

    // The pane's reading of it, mapped into the numbering it shows.
    const mapped = await notes(driver, 'mapped', { scheme: 'org' });
    assert.deepEqual(mapped.value, [
      { id: note.id, kind: 'study', label: '', color: '#ffe08a', passage: { book: 'PSA', chapter: 23, verse: 1, part: '' } },
    ]);
  });
});
