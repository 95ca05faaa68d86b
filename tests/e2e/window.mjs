// Helpers of the tests that use the window as a person does: waiting on what the page shows,
// the built-in layouts by their keys, and going to a passage from the go-to box.
import { untilScript } from './driver.mjs';
import { Key, press, press_here } from './workspace.mjs';

export const presets = ['Classic', 'Study desk', 'Parallel', 'Tiled', 'Verse inspector', 'Reading', 'Deep study', 'Lesson preparation', 'Everything'];

// Waits until `script` run in the page gives a true value, and returns it.
export const until = (driver, script, what, ms = 15000, ...args) => untilScript(driver, script, what, ms, ...args);

// Applies a built-in layout by its key (Alt and its number) and waits for its panes to fill.
export async function use_preset(driver, name) {
  await press(driver, Key.ALT, String(presets.indexOf(name) + 1));
  await until(driver, `return document.querySelector('header .preset')?.textContent === arguments[0]`, `the ${name} layout`, 8000, name);
  await until(driver, `return !document.querySelector('[data-ready="false"], [aria-busy="true"]')`, `the ${name} panes`, 20000);
}

// Control+K, the reference typed, Enter once the box suggests where it goes.
export async function go_to_verse(driver, text) {
  await press(driver, Key.CONTROL, 'k');
  await until(driver, `return document.activeElement?.getAttribute('aria-label') === 'Go to passage'`, 'the go-to box');
  await press_here(driver, text);
  await until(driver, `return !!document.querySelector('.go-result')`, 'the go-to suggestion');
  await press_here(driver, Key.ENTER);
}
