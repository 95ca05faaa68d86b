// Starts WebKitWebDriver on a free loopback port and opens sessions that launch the real
// orvelle-tamsel, with automation and the harness commands allowed through the environment
// that the program inherits from the driver.
import { spawn } from 'node:child_process';
import { createRequire } from 'node:module';
import { mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';

const require = createRequire(new URL('../../frontend/package.json', import.meta.url));
const { Builder } = require('selenium-webdriver');

export const binary = process.env.TAMSEL_BINARY;
if (!binary) throw new Error('TAMSEL_BINARY names the orvelle-tamsel to test');

function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

async function waitForDriver(url, child) {
  for (let attempt = 0; attempt < 100; attempt += 1) {
    if (child.exitCode !== null) throw new Error(`WebKitWebDriver ended with ${child.exitCode}`);
    try {
      const response = await fetch(`${url}/status`);
      if (response.ok) return;
    } catch {
      // not listening yet
    }
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  throw new Error('WebKitWebDriver did not start');
}

// One driver with its own home for the program's data; `extra` adds environment variables.
export async function startDriver(extra = {}) {
  const home = mkdtempSync(path.join(os.tmpdir(), 'tamsel-e2e-'));
  const port = await freePort();
  const env = {
    ...process.env,
    XDG_DATA_HOME: path.join(home, 'data'),
    XDG_CACHE_HOME: path.join(home, 'cache'),
    XDG_CONFIG_HOME: path.join(home, 'config'),
    GSETTINGS_BACKEND: 'memory',
    TAMSEL_TEST_AUTOMATION: '1',
    TAMSEL_TEST_COMMANDS: '1',
    ...extra,
  };
  const child = spawn('WebKitWebDriver', [`--port=${port}`], { env, stdio: ['ignore', 'ignore', 'inherit'] });
  const url = `http://127.0.0.1:${port}`;
  await waitForDriver(url, child);
  return {
    home,
    // `options.binary` runs another program in place of orvelle-tamsel (a wrapper of it).
    async session(options = {}) {
      const driver = await new Builder()
        .usingServer(url)
        .withCapabilities({
          browserName: 'orvelle-tamsel',
          'webkitgtk:browserOptions': { binary: options.binary ?? binary, args: [] },
        })
        .build();
      await driver.manage().setTimeouts({ script: 20000, pageLoad: 20000 });
      await waitForPage(driver);
      // Ending the session closes the windows, and the program holds every close back
      // until the page has saved its notes; the driver then stops the program itself but
      // reports the window it could not close as missing.
      // Under a heavy load WebKitWebDriver now and then answers a script with "Could not
      // parse script result" instead of its value; such a call is made once more.
      const execute = driver.executeScript.bind(driver);
      driver.executeScript = async (...call) => {
        try {
          return await execute(...call);
        } catch (error) {
          if (!String(error?.message).includes('Could not parse script result')) throw error;
          return execute(...call);
        }
      };
      const quit = driver.quit.bind(driver);
      driver.quit = async () => {
        try {
          await quit();
        } catch (error) {
          if (error?.name !== 'NoSuchWindowError') throw error;
        }
      };
      return driver;
    },
    // The home goes once no program of this driver runs any more, so that a run of many
    // tests leaves no data folders behind.
    stop() {
      child.kill('SIGTERM');
      killProgramsOf(env.XDG_DATA_HOME, () => rmSync(home, { recursive: true, force: true }));
    },
  };
}

// A program whose session did not end cleanly (a quit that failed under load) outlives its
// driver and keeps the test file's standard error open, so the test runner never exits.
// Every process started for this driver carries its own data folder in its environment:
// those still running ten seconds after the driver stopped are killed.
function programsOf(dataHome) {
  const mark = Buffer.from(`XDG_DATA_HOME=${dataHome}\0`);
  const found = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry) || Number(entry) === process.pid) continue;
    try {
      if (readFileSync(`/proc/${entry}/environ`).includes(mark)) found.push(Number(entry));
    } catch {
      // Gone, or not ours to read.
    }
  }
  return found;
}

function killProgramsOf(dataHome, gone, deadline = Date.now() + 10000) {
  const left = programsOf(dataHome);
  if (left.length === 0) return gone();
  if (Date.now() < deadline) {
    setTimeout(() => killProgramsOf(dataHome, gone, deadline), 200);
    return;
  }
  for (const pid of left) {
    try {
      process.kill(pid, 'SIGKILL');
    } catch {
      // Already gone.
    }
  }
  setTimeout(gone, 500);
}

// Polls `check` until `accept` takes its value (by default: until the value is truthy) and
// returns that value; past `ms` the test fails with what it waited for and the last value.
export async function until(check, what, ms = 10000, accept = Boolean) {
  const deadline = Date.now() + ms;
  let last;
  for (;;) {
    last = await check();
    if (accept(last)) return last;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what} (last: ${JSON.stringify(last)})`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

// The same for a script run in the page with its arguments: until its result is truthy.
export const untilScript = (driver, script, what, ms = 8000, ...args) =>
  until(() => driver.executeScript(script, ...args), what, ms);

// The page is up once the front end has mounted and the bridge is defined.
export async function waitForPage(driver) {
  await driver.wait(
    () =>
      driver.executeScript(
        'return document.readyState === "complete" && !!window.__TAMSEL__ && !!document.querySelector("[data-status]")',
      ),
    20000,
  );
}
