// End-to-end tests of the windows: the notes-close handshake over the main window and the
// pane windows, the exit code and the last settings save, pane windows coming back, and
// the main window's size across a restart. The program runs under Xvfb (X11), where window
// positions can be read and set.
//
// The pages answer "notes-close" here through a small listener that each test installs,
// as the front end's own does (a second confirmation of a window is answered with null).
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { chmodSync, existsSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';

import { binary, startDriver, until, waitForPage } from './driver.mjs';

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The program is started through a wrapper that keeps its process id and exit code beside
// it; the program dies with the wrapper, so a driver that kills the wrapper leaves nothing.
function wrapper(home) {
  const file = path.join(home, 'orvelle-tamsel-wrapped');
  writeFileSync(
    file,
    `#!/bin/sh
setpriv --pdeathsig KILL -- "${binary}" "$@" &
echo $! > "$0.pid"
wait $!
echo $? > "$0.exit"
`,
  );
  chmodSync(file, 0o755);
  return file;
}

async function launch(server) {
  const file = wrapper(server.home);
  rmSync(`${file}.exit`, { force: true });
  const driver = await server.session({ binary: file });
  const pid = Number(readFileSync(`${file}.pid`, 'utf8'));
  const exitCode = () => (existsSync(`${file}.exit`) ? Number(readFileSync(`${file}.exit`, 'utf8')) : null);
  return { driver, pid, exitCode };
}

async function quit(driver) {
  try {
    await driver.quit();
  } catch {
    // the program has ended already
  }
}

const settingsFile = (server) => path.join(server.home, 'data', 'OrvelleTamsel', 'settings.json');
const savedSettings = (server) => JSON.parse(readFileSync(settingsFile(server), 'utf8'));

const invoke = (driver, name, args = {}) =>
  driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     __TAMSEL__.invoke(arguments[0], arguments[1]).then((value) => done({ value }), (error) => done({ error }));`,
    name,
    args,
  );

// Listens for "notes-close" to this window; `answer` confirms at once, otherwise the
// request is only recorded in window.askedToClose.
const listenForClose = (driver, label, answer) =>
  driver.executeAsyncScript(
    `const [label, answer, done] = arguments;
     window.askedToClose = 0;
     __TAMSEL__.listen('notes-close', () => {
       window.askedToClose += 1;
       if (answer) __TAMSEL__.invoke('notes_closed');
     }, label).then(() => done(true), (error) => done(String(error)));`,
    label,
    answer,
  );

// A close request of the window, as the user's: through the page, so the call returns
// before the program holds it back.
const requestClose = (driver) => driver.executeScript('setTimeout(() => window.close(), 0); return true');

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

// The web processes of the program: WebKit starts one for each window's page.
function webProcesses(pid) {
  const found = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8').trim();
      const [, name, rest] = stat.match(/^\d+ \((.*)\) (.*)$/);
      if (name.startsWith('WebKitWebProces') && Number(rest.split(' ')[1]) === pid) found.push(Number(entry));
    } catch {
      // gone meanwhile
    }
  }
  return found;
}

describe('closing windows', { timeout: 120000 }, () => {
  test('the main window exits with 0 only once every window has confirmed, after the last save', async () => {
    const server = await startDriver();
    const { driver, exitCode } = await launch(server);
    try {
      const main = await driver.getWindowHandle();
      // A window of the harness's own cannot listen to events: the test confirms for it,
      // last, whether or not the pages answer by themselves. It is opened first, since the
      // driver's new window takes over any window it has not been given yet.
      await driver.switchTo().newWindow('window');
      await waitForPage(driver);
      const late = await driver.getWindowHandle();
      await driver.switchTo().window(main);
      assert.deepEqual(await invoke(driver, 'open_pane', { pane: 'bible' }), { value: null });
      const pane = await switchToPage(driver, 'index.html?pane=bible');
      assert.equal(await listenForClose(driver, 'pane-bible', true), true);
      await driver.switchTo().window(main);
      assert.equal(await listenForClose(driver, 'main', true), true);

      await requestClose(driver);
      await until(() => driver.executeScript('return window.askedToClose === 1'), 'notes-close in the main window');
      await until(async () => (await invoke(driver, 'notes_close_pending')).value === false, 'the main window to confirm');
      await driver.switchTo().window(pane);
      assert.equal(await driver.executeScript('return window.askedToClose'), 1);
      await until(async () => (await invoke(driver, 'notes_close_pending')).value === false, 'the pane window to confirm');
      await sleep(1000);
      assert.equal(exitCode(), null);
      // Confirming closes no window of the main window's handshake.
      assert.equal((await driver.getAllWindowHandles()).length, 3);

      // A change made just before the end is in the file once the program has gone.
      await driver.switchTo().window(main);
      await driver.manage().window().setRect({ width: 1000, height: 700 });
      await until(() => driver.executeScript('return innerWidth === 1000 && innerHeight === 700'), 'the new size');
      await driver.switchTo().window(late);
      assert.deepEqual(await invoke(driver, 'notes_close_pending'), { value: true });
      // The program ends while the call is under way, so it is made after the script returns.
      await driver.executeScript(`setTimeout(() => __TAMSEL__.invoke('notes_closed'), 100); return true`);
      await until(() => exitCode() !== null, 'the program to exit');
      assert.equal(exitCode(), 0);

      const saved = savedSettings(server);
      assert.equal(saved.width, 1000);
      assert.equal(saved.height, 700);
      // Closed with the program, the pane stays detached for the next start.
      assert.equal(saved.windows.bible.open, true);
    } finally {
      await quit(driver);
      server.stop();
    }
  });

  test('a window that never answers holds the close back, and one whose web process is killed does not', async () => {
    const server = await startDriver();
    const { driver, pid, exitCode } = await launch(server);
    try {
      const main = await driver.getWindowHandle();
      assert.equal(await listenForClose(driver, 'main', true), true);
      // A window of the harness's own: it cannot listen to events, so it never confirms.
      const before = webProcesses(pid);
      await driver.switchTo().newWindow('window');
      await waitForPage(driver);
      const other = await driver.getWindowHandle();
      const started = webProcesses(pid).filter((process) => !before.includes(process));
      assert.equal(started.length, 1, `new web processes: ${started}`);

      await driver.switchTo().window(main);
      await requestClose(driver);
      await until(() => driver.executeScript('return window.askedToClose === 1'), 'notes-close in the main window');
      await sleep(1500);
      assert.equal(exitCode(), null);
      await driver.switchTo().window(other);
      assert.deepEqual(await invoke(driver, 'notes_close_pending'), { value: true });

      process.kill(started[0], 'SIGKILL');
      await until(() => exitCode() !== null, 'the program to exit');
      assert.equal(exitCode(), 0);
    } finally {
      await quit(driver);
      server.stop();
    }
  });
});

describe('pane windows', { timeout: 120000 }, () => {
  test('a pane opened in its own window comes back with return_panes', async () => {
    const server = await startDriver();
    const { driver } = await launch(server);
    try {
      const main = await driver.getWindowHandle();
      assert.deepEqual(await invoke(driver, 'open_pane', { pane: 'Search' }), { error: 'Unknown pane' });
      assert.deepEqual(await invoke(driver, 'open_pane', { pane: 'search' }), { value: null });
      await switchToPage(driver, 'index.html?pane=search');
      assert.deepEqual(await driver.executeScript('return [innerWidth, innerHeight]'), [700, 650]);
      assert.equal(await listenForClose(driver, 'pane-search', true), true);
      await driver.switchTo().window(main);
      assert.equal(savedSettings(server).windows.search.open, true);

      assert.deepEqual(await invoke(driver, 'return_panes'), { value: [] });
      // The main window's page takes the returned ids itself every 500 ms, so the test may
      // find the id already taken: what it may never see is another id, or the id twice.
      const returned = [];
      await until(async () => {
        returned.push(...(await invoke(driver, 'returned_panes')).value);
        return (await driver.getAllWindowHandles()).length === 1 &&
          savedSettings(server).windows.search.open === false;
      }, 'the pane to come back');
      // The id is queued just after the save: collect for one more second of polling.
      for (let round = 0; round < 10; round++) {
        returned.push(...(await invoke(driver, 'returned_panes')).value);
        await new Promise((resolve) => setTimeout(resolve, 100));
      }
      assert.ok(returned.length <= 1 && returned.every((id) => id === 'search'), String(returned));
      assert.deepEqual(await driver.getAllWindowHandles(), [main]);
    } finally {
      await quit(driver);
      server.stop();
    }
  });
});

describe('the main window', { timeout: 120000 }, () => {
  test('opens centred at 90% of the screen at first, and at its saved size after a restart', async () => {
    const server = await startDriver();
    try {
      let { driver } = await launch(server);
      // The screen is 1600 by 1000.
      assert.deepEqual(await driver.executeScript('return [innerWidth, innerHeight, screenX, screenY]'), [1440, 900, 80, 50]);
      await driver.manage().window().setRect({ width: 1000, height: 700 });
      await until(() => {
        const saved = savedSettings(server);
        return saved.width === 1000 && saved.height === 700;
      }, 'the saver to store the size');
      await quit(driver);

      ({ driver } = await launch(server));
      try {
        assert.deepEqual(await driver.executeScript('return [innerWidth, innerHeight, screenX, screenY]'), [1000, 700, 300, 150]);
      } finally {
        await quit(driver);
      }
    } finally {
      server.stop();
    }
  });
});
