// End-to-end tests of the desktop shell: the real orvelle-tamsel under Xvfb, driven through
// WebKitWebDriver in its own web engine.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';

import { startDriver, waitForPage } from './driver.mjs';

const artifacts = process.env.TAMSEL_ARTIFACTS ?? path.resolve('tests/artifacts/e2e');

// Runs an async page script; the last argument of the script is the callback.
const inPage = (driver, body, ...args) => driver.executeAsyncScript(body, ...args);

describe('the main window', { timeout: 120000 }, () => {
  let driver;
  let server;

  before(async () => {
    server = await startDriver({ TAMSEL_TEST_PICK: 'first.pdf\n\n  \nlast.txt\r\n' });
    driver = await server.session();
  });
  after(async () => {
    await driver?.quit();
    server?.stop();
  });

  test('loads our page under the content security policy and refuses inline scripts', async () => {
    const result = await inPage(
      driver,
      `const done = arguments[arguments.length - 1];
       const violations = [];
       document.addEventListener('securitypolicyviolation', (e) => violations.push(e.violatedDirective));
       const script = document.createElement('script');
       script.textContent = 'window.inlineScriptRan = true';
       document.head.append(script);
       const picture = (src) => new Promise((resolve) => {
         const image = new Image();
         image.onload = () => resolve('loaded');
         image.onerror = () => resolve('refused');
         image.src = src;
       });
       const dot = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==';
       Promise.all([
         fetch(location.href),
         picture(dot),
         picture('https://example.invalid/picture.png'),
         document.fonts.load('16px "Noto Sans Hebrew"', 'א'),
         document.fonts.load('16px "Tamsel Paleo Hebrew"', 'א'),
       ]).then(([response, data, outside, hebrew, paleo]) => {
         setTimeout(() => done({
           origin: location.protocol + '//' + location.host,
           title: document.title,
           policy: response.headers.get('content-security-policy'),
           type: response.headers.get('content-type'),
           ran: window.inlineScriptRan === true,
           violations,
           data,
           outside,
           hebrew: hebrew.map((face) => face.status),
           paleo: paleo.map((face) => face.status),
         }), 200);
       }, (error) => done({ error: String(error) }));`,
    );
    assert.equal(result.error, undefined);
    assert.equal(result.origin, 'tamsel-app://app');
    assert.equal(result.title, 'Orvelle Tamsel');
    assert.match(result.policy, /^default-src 'self'; .*script-src 'self'; .*form-action 'none'$/);
    assert.match(result.type, /^text\/html/);
    assert.equal(result.ran, false);
    assert.ok(result.violations.some((directive) => directive.startsWith('script-src')), `${result.violations}`);
    assert.equal(result.data, 'loaded');
    assert.equal(result.outside, 'refused');
    assert.ok(result.violations.some((directive) => directive.startsWith('img-src')), `${result.violations}`);
    assert.deepEqual(result.hebrew, ['loaded']);
    assert.deepEqual(result.paleo, ['loaded']);
  });

  test('answers an invoke, and rejects a failing or unknown one with its plain text', async () => {
    const result = await inPage(
      driver,
      `const done = arguments[arguments.length - 1];
       const settle = (promise) => promise.then((value) => ({ value }), (error) => ({ error, kind: typeof error }));
       Promise.all([
         settle(__TAMSEL__.invoke('test_echo', { value: { verses: [1, 2], text: 'Ἐν ἀρχῇ' } })),
         settle(__TAMSEL__.invoke('test_fail', { message: 'Could not read the module. Nothing was changed.' })),
         settle(__TAMSEL__.invoke('no_such_command')),
       ]).then(done);`,
    );
    assert.deepEqual(result[0], { value: { verses: [1, 2], text: 'Ἐν ἀρχῇ' } });
    assert.deepEqual(result[1], { error: 'Could not read the module. Nothing was changed.', kind: 'string' });
    assert.deepEqual(result[2], { error: 'Command no_such_command not found', kind: 'string' });
  });

  test('delivers events from the native side and from the main page', async () => {
    const result = await inPage(
      driver,
      `const done = arguments[arguments.length - 1];
       const seen = [];
       Promise.all([
         __TAMSEL__.listen('books-changed', (e) => seen.push(['native', e.target, e.payload])),
         __TAMSEL__.listen('study-note', (e) => seen.push(['page', e.target, e.payload]), 'main'),
       ]).then(async ([stopBooks]) => {
         await __TAMSEL__.invoke('test_emit', { event: 'books-changed', payload: { count: 3 } });
         await __TAMSEL__.emit('study-note', 'for the main window', 'main');
         await new Promise((resolve) => setTimeout(resolve, 300));
         stopBooks();
         await __TAMSEL__.invoke('test_emit', { event: 'books-changed', payload: 'after unlisten' });
         await new Promise((resolve) => setTimeout(resolve, 300));
         done(seen);
       }, (error) => done({ error }));`,
    );
    assert.deepEqual(result, [
      ['native', null, { count: 3 }],
      ['page', 'main', 'for the main window'],
    ]);
  });

  test('delivers channel messages in sending order', async () => {
    const result = await inPage(
      driver,
      `const done = arguments[arguments.length - 1];
       const got = [];
       const channel = new __TAMSEL__.Channel((message) => got.push(message.index));
       __TAMSEL__.invoke('test_channel', { channel, count: 300 }).then(async (count) => {
         for (let wait = 0; wait < 100 && got.length < count; wait += 1)
           await new Promise((resolve) => setTimeout(resolve, 50));
         done({ count, got });
       }, (error) => done({ error }));`,
    );
    assert.equal(result.count, 300);
    assert.deepEqual(result.got, Array.from({ length: 300 }, (_, index) => index));
  });

  test('answers the file chooser from TAMSEL_TEST_PICK', async () => {
    const result = await inPage(
      driver,
      `const done = arguments[arguments.length - 1];
       __TAMSEL__.invoke('test_pick').then(done, (error) => done({ error }));`,
    );
    assert.deepEqual(result, ['first.pdf', '  ', 'last.txt']);
  });

  test('refuses to navigate to an outside address or open a window', async () => {
    const before = await driver.getCurrentUrl();
    const opened = await driver.executeScript(
      `const opened = window.open('https://example.invalid/');
       location.href = 'https://example.invalid/';
       return opened === null;`,
    );
    await new Promise((resolve) => setTimeout(resolve, 1000));
    assert.equal(opened, true);
    assert.equal(await driver.getCurrentUrl(), before);
    // A dropped file would load a file: address in the view; it is refused the same way.
    await driver.executeScript(`location.href = 'file:///etc/hostname'`);
    await new Promise((resolve) => setTimeout(resolve, 500));
    assert.equal(await driver.getCurrentUrl(), before);
    assert.equal(await driver.executeScript('return location.protocol + "//" + location.host'), 'tamsel-app://app');
  });

  test('answers an unknown inner address with the page and ignores the query', async () => {
    await driver.get('tamsel-app://app/no/such/place?pane=bible');
    await waitForPage(driver);
    const header = await driver.executeScript('return document.querySelector("header").textContent');
    assert.match(header, /Orvelle Tamsel.*· bible/s);
  });

  test('takes a screenshot of the window', async () => {
    await driver.get('tamsel-app://app/index.html');
    await waitForPage(driver);
    await driver.wait(() => driver.executeScript('return document.documentElement.dataset.ready === "true"'), 10000);
    await new Promise((resolve) => setTimeout(resolve, 1000));
    const png = Buffer.from(await driver.takeScreenshot(), 'base64');
    assert.equal(png.subarray(1, 4).toString(), 'PNG');
    mkdirSync(artifacts, { recursive: true });
    writeFileSync(path.join(artifacts, 'main-window.png'), png);
  });
});

describe('web storage', { timeout: 120000 }, () => {
  test('is shared across windows with its change event', async () => {
    const server = await startDriver();
    try {
      const driver = await server.session();
      const first = await driver.getWindowHandle();
      await driver.switchTo().newWindow('window');
      await waitForPage(driver);
      await driver.executeScript(
        `window.changes = [];
         addEventListener('storage', (e) => changes.push([e.key, e.newValue]));`,
      );
      await driver.switchTo().window(first);
      await driver.executeScript('localStorage.setItem("library-document", "{\\"id\\":7}")');
      await driver.switchTo().window((await driver.getAllWindowHandles()).find((h) => h !== first));
      await driver.wait(() => driver.executeScript('return changes.length > 0'), 5000);
      assert.deepEqual(await driver.executeScript('return changes'), [['library-document', '{"id":7}']]);
      await driver.quit();
    } finally {
      server.stop();
    }
  });

  test('survives a restart of the program', async () => {
    const server = await startDriver();
    try {
      let driver = await server.session();
      await driver.executeScript('localStorage.setItem("search-history", JSON.stringify(["grace"]))');
      await driver.quit();
      driver = await server.session();
      const kept = await driver.executeScript('return localStorage.getItem("search-history")');
      await driver.quit();
      assert.equal(kept, '["grace"]');
    } finally {
      server.stop();
    }
  });
});
