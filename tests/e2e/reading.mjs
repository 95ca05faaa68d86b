// Helpers of the reading tests: a data folder with the fixture modules, and waits on the
// page's reading state as the user sees it.
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { binary, startDriver, untilScript } from './driver.mjs';
import { Key, press_here } from './workspace.mjs';

export const artifacts = process.env.TAMSEL_ARTIFACTS ?? path.resolve('tests/artifacts/e2e');

// A fresh data folder holding the fixture Bibles and lexicon (written by write_module).
export function fixture_data_folder() {
  const folder = mkdtempSync(path.join(os.tmpdir(), 'tamsel-reading-'));
  const writer = path.join(path.dirname(binary), '..', 'tests', 'app', 'e2e_fixtures', 'tamsel_e2e_fixture');
  const keys = execFileSync(writer, [folder], { encoding: 'utf8' }).trim().split('\n');
  return { folder, english: keys[0], original: keys[1] };
}

// A driver whose program reads the fixture data folder with the built-in books hidden: where
// the built-in books sort among the fixture modules depends on the folders' paths, and the
// reading tests are about the fixture modules alone.
export async function start_reading_driver(data) {
  const server = await startDriver({ TAMSEL_DATA_DIR: data.folder });
  const folder = path.join(server.home, 'data', 'OrvelleTamsel');
  mkdirSync(folder, { recursive: true });
  writeFileSync(
    path.join(folder, 'settings.json'),
    JSON.stringify({ hidden_books: ['kjv', 'strongs-real-hebrew', 'strongsgreek', 'nave'] }),
  );
  return server;
}

export async function wait_ready(driver) {
  await driver.wait(
    () => driver.executeScript('return document.documentElement.dataset.ready === "true" && !!document.querySelector(".chapter .verse")'),
    20000,
    'the workspace did not open with a chapter',
  );
}

// What the Bible pane shows: tabs, caption, verses, selection and messages.
export function pane_state(driver) {
  return driver.executeScript(`
    const text = (element) => element ? element.textContent.trim() : null;
    return {
      tabs: Array.from(document.querySelectorAll('[role="tab"]'), (tab) => [text(tab), tab.getAttribute('aria-selected')]),
      caption: text(document.querySelector('.caption span')),
      verses: Array.from(document.querySelectorAll('.chapter .verse'), (verse) => Number(verse.dataset.verse)),
      selected: Array.from(document.querySelectorAll('.chapter .verse.selected'), (verse) => Number(verse.dataset.verse)),
      messages: Array.from(document.querySelectorAll('.reading-message'), text),
      status: text(document.querySelector('[data-status]')),
    };`);
}

export async function wait_for(driver, check, message) {
  let last;
  try {
    await driver.wait(async () => {
      last = await pane_state(driver);
      return check(last);
    }, 10000);
  } catch {
    throw new Error(`${message}: ${JSON.stringify(last)}`);
  }
  return last;
}

export async function click(driver, css, text) {
  const found = await driver.executeScript(
    `const all = Array.from(document.querySelectorAll(arguments[0]));
     const element = all.find((e) => arguments[1] === null || e.textContent.trim() === arguments[1]);
     if (!element) return false;
     element.scrollIntoView({ block: 'center' });
     element.click();
     return true;`,
    css,
    text ?? null,
  );
  if (!found) throw new Error(`nothing matches ${css} ${text ?? ''}`);
}

// The view paints some time after the page changes; the picture waits for it.
export async function screenshot(driver, name) {
  await new Promise((resolve) => setTimeout(resolve, 1000));
  mkdirSync(artifacts, { recursive: true });
  writeFileSync(path.join(artifacts, name), Buffer.from(await driver.takeScreenshot(), 'base64'));
}

// The settings file the program keeps under the driver's home (its roaming data folder).
export function settings_file(home) {
  const root = path.join(home, 'data');
  const found = readdirSync(root, { recursive: true }).find((name) => path.basename(name) === 'settings.json');
  if (!found) throw new Error(`no settings.json under ${root}`);
  return path.join(root, found);
}

// Waits until the settings file holds what `check` looks for, and returns it: the page saves
// after a quiet period, so a test polls the file rather than sleeping for a guessed time.
export async function wait_for_saved(home, check, message, ms = 10000) {
  const deadline = Date.now() + ms;
  let last = null;
  for (;;) {
    try {
      last = JSON.parse(readFileSync(settings_file(home), 'utf8'));
      if (check(last)) return last;
    } catch {
      // not written yet, or caught between the write and the rename
    }
    if (Date.now() > deadline) throw new Error(`${message}: ${JSON.stringify(last)?.slice(0, 2000)}`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

// The current place of a saved reader session.
export function saved_place(settings) {
  const history = settings?.reader?.history;
  return history?.places?.[history.index] ?? null;
}

// Waits until the script returns a truthy value, and gives it; a timeout names what was awaited
// and the script's last answer. The reading tests' name for the driver's one wait.
export const until = untilScript;

// Opens a passage through the go-to box as a person types it, and waits for its chapter.
export async function go_to(driver, text, caption) {
  await driver.executeScript(
    `const input = document.querySelector('[aria-label="Go to passage"]'); input.value = ''; input.dispatchEvent(new Event('input')); input.focus();`,
  );
  await press_here(driver, text);
  await until(driver, `return document.querySelector('.go-result')?.textContent.startsWith('Go to')`, `the suggestion for ${text}`);
  await press_here(driver, Key.ENTER);
  return wait_for(driver, (s) => s.caption === caption && s.verses.length > 0, `${caption} did not open`);
}
