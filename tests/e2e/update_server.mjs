// Trying the updater in the real program: the update server's stand-in (the test program
// update_server_stand_in of the build: HTTPS on loopback with its own certificate authority
// and key pair, one release whose package is the given file, sent in paced pieces), the
// processes a restart starts, and the steps a user takes in the updates window. The program
// takes the stand-in through $TAMSEL_TEST_UPDATE_SOURCE, which only a test build reads.
import { spawn } from 'node:child_process';
import { readdirSync, readFileSync, readlinkSync } from 'node:fs';
import path from 'node:path';

// Whether the program is a test build that reads $TAMSEL_TEST_UPDATE_SOURCE: only such a build
// carries the variable's name. A package build talks to the real update server instead.
export function reads_test_source(program_folder) {
  const library = path.join(program_folder, 'orvelle-tamsel-desktop.so');
  try {
    return readFileSync(library).includes('TAMSEL_TEST_UPDATE_SOURCE');
  } catch {
    return false;
  }
}

// Serves `package_file` as the package of `kind` of release `version` from `folder`. Resolves
// once it serves, with the source file for $TAMSEL_TEST_UPDATE_SOURCE and close().
export function start_update_server({ build, folder, version, kind, package_file, pace_ms = 100 }) {
  const program = path.join(build, 'tests', 'app', 'updates', 'update_server_stand_in');
  const child = spawn(program, [folder, version, kind, package_file, '--pace-ms', String(pace_ms)], { stdio: ['pipe', 'pipe', 'inherit'] });
  return new Promise((resolve, reject) => {
    let output = '';
    const timer = setTimeout(() => reject(new Error('the update server stand-in did not start')), 20000);
    child.once('exit', (code) => reject(new Error(`the update server stand-in ended with ${code}`)));
    child.stdout.on('data', (data) => {
      output += data;
      if (!output.includes('\n')) return;
      clearTimeout(timer);
      if (!output.startsWith('ready ')) return reject(new Error(`the update server stand-in said: ${output}`));
      resolve({
        source_file: path.join(folder, 'update-source.json'),
        close: () =>
          new Promise((done) => {
            child.once('close', done);
            child.stdin.end();
          }),
      });
    });
  });
}

// The running processes whose program file is `file`, with their environments.
export function processes_of(file) {
  const found = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      if (readlinkSync(`/proc/${entry}/exe`) === file) found.push({ pid: Number(entry), environ: readFileSync(`/proc/${entry}/environ`, 'latin1') });
    } catch {
      // Gone, or not ours to read.
    }
  }
  return found;
}

// Ends the programs that a restart started: no driver knows of them.
export function end_programs(pids) {
  for (const pid of pids)
    try {
      process.kill(pid, 'SIGTERM');
    } catch {
      // Already gone.
    }
}

export async function poll(check, what, ms) {
  const deadline = Date.now() + ms;
  for (;;) {
    const value = check();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 200));
  }
}

const window_state = `
  const dialog = document.querySelector('dialog.updates-window');
  const progress = dialog?.querySelector('progress');
  return {
    open: dialog?.open ?? false,
    status: dialog?.querySelector('[role="status"]')?.textContent.trim() ?? '',
    newest: dialog?.querySelector('[data-newest]')?.textContent ?? '',
    buttons: Array.from(dialog?.querySelectorAll('button') ?? [], (button) => button.textContent.trim() + (button.disabled ? ' (disabled)' : '')),
    close_disabled: dialog?.querySelector('.dialog-close')?.disabled ?? null,
    received: progress ? Number(progress.value) : null,
    maximum: progress ? Number(progress.max) : null,
    line: progress?.nextElementSibling?.textContent ?? '',
  };`;

async function wait_window(driver, until, accept, what, ms) {
  return until(() => driver.executeScript(window_state), what, ms, accept);
}

// What a user does once the footer offers `version`: open the window from the notice, install
// and watch the download, then restart. `shot(name)` keeps a picture of each step. Resolves
// with what the window showed on the way; the program is asked to restart at the end.
export async function update_from_footer(driver, until, { version, shot }) {
  const notice = `Version ${version} is ready — Install`;
  await until(
    () => driver.executeScript(`return Array.from(document.querySelectorAll('footer button'), (b) => b.textContent.trim())`),
    'the footer notice',
    60000,
    (texts) => texts.includes(notice),
  );
  await shot('footer-notice.png');
  await driver.executeScript(`Array.from(document.querySelectorAll('footer button')).find((b) => b.textContent.trim() === arguments[0]).click()`, notice);
  const checked = await wait_window(driver, until, (state) => state.open && state.status === `Version ${version} is ready.`, 'the window after its check', 30000);
  await driver.executeScript(`Array.from(document.querySelectorAll('dialog.updates-window button')).find((b) => b.textContent.trim() === 'Install update').click()`);
  const downloading = await wait_window(driver, until, (state) => state.received > 0 && state.received < state.maximum, 'the download under way', 60000);
  await shot('downloading.png');
  const installed = await wait_window(driver, until, (state) => state.status === 'The update is installed. Restart when you are ready.', 'the install', 180000);
  await shot('installed.png');
  await driver.executeScript(`document.querySelector('dialog.updates-window .primary').click()`).catch(() => {});
  return { checked, downloading, installed };
}
