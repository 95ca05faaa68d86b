// End-to-end tests of the window driven from the keyboard, as a person does: a note typed
// after "Write a note" lands in the note and runs no command; Escape closes the innermost
// popover or card and gives the focus back; a chip grid is one Tab stop walked with the
// arrow keys; the list of Bibles names modules by title, never by file path.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';

import { startDriver } from './driver.mjs';
import { screenshot, wait_ready } from './reading.mjs';
import { dock_groups, Key, press_here } from './workspace.mjs';
import { go_to_verse, until } from './window.mjs';

const TAB = '\uE004';
const HOME = '\uE011';
const END = '\uE010';
const ARROW_DOWN = '\uE015';

const invoke = (driver, name, args = {}) =>
  driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     __TAMSEL__.invoke(arguments[0], arguments[1]).then((value) => done({ value }), (error) => done({ error: String(error) }));`,
    name,
    args,
  );

// A real pointer click on the first element that matches, as the user gives it.
async function real_click(driver, css, text = null) {
  const element = await until(
    driver,
    `const found = Array.from(document.querySelectorAll(arguments[0])).find((e) => arguments[1] === null || e.textContent.trim() === arguments[1]);
     if (found) found.scrollIntoView({ block: 'nearest' });
     return found ?? null;`,
    `${css} ${text ?? ''}`,
    10000,
    css,
    text,
  );
  await driver.actions().move({ origin: element }).press().release().perform();
}

const focus_text = (driver) =>
  driver.executeScript(`const a = document.activeElement; return a ? (a.getAttribute('aria-label') || a.textContent.trim().slice(0, 40) || a.tagName) : null`);

// What the commands of single keys could change: the panes of the dock and the theme.
const layout_state = async (driver) => ({
  groups: (await dock_groups(driver)).map((group) => group.tabs.join('|')).sort(),
  theme: await driver.executeScript('return document.documentElement.dataset.theme'),
});

describe('the window from the keyboard', { timeout: 240000 }, () => {
  let server;
  let driver;

  before(async () => {
    server = await startDriver();
    driver = await server.session();
    await wait_ready(driver);
  });
  after(async () => {
    await driver?.quit();
    server?.stop();
  });

  test('a note typed after "Write a note" holds every letter and runs no command', async () => {
    await go_to_verse(driver, 'John 3:16');
    await until(driver, `return document.querySelector('.chapter .verse.selected')?.dataset.verse === '16'`, 'John 3:16 selected');
    const before_typing = await layout_state(driver);
    await real_click(driver, '.personal-actions button', 'Study note');
    await real_click(driver, '.write-note');
    await until(driver, `return !!document.querySelector('.note-surface')`, 'the note editor');
    // Every single-key command letter of the command table, and "?" and "/".
    const sentence = 'Six brave cats did nip eight foxes; two lambs vex me? yes/no';
    await press_here(driver, sentence);
    await until(driver, `return document.querySelector('.note-words')?.textContent.startsWith('12 words')`, 'the word count');
    await screenshot(driver, 'keyboard-note-typed.png');
    assert.deepEqual(await layout_state(driver), before_typing);
    const saved = await driver.wait(async () => {
      const listed = await invoke(driver, 'notes_action', { action: 'list', args: {} });
      const study = listed.value?.find((item) => item.kind === 'study' && item.revision > 0);
      if (!study) return null;
      const item = await invoke(driver, 'notes_action', { action: 'get', args: { id: study.id } });
      return item.value?.html.includes('no</p>') ? item.value : null;
    }, 15000);
    assert.equal(saved.html, `<p dir="auto">${sentence}</p>`);
    assert.deepEqual(saved.passage, { book: 'JHN', chapter: 3, verse: 16, part: '' });
  });

  test('a pasted first paragraph keeps its line spacing and indent', async () => {
    await go_to_verse(driver, 'John 3:17');
    await real_click(driver, '.personal-actions button', 'Study note');
    await until(driver, `document.querySelector('.write-note')?.click(); return document.querySelector('.note-surface')?.textContent === ''`, 'an empty note for John 3:17');
    const pasted = await driver.executeScript(`
      const surface = document.querySelector('.note-surface');
      surface.focus();
      const data = new DataTransfer();
      data.setData('text/html', '<p style="line-height: 1.5; margin-left: 48px">First</p><p style="line-height: 1.25">Second</p><p style="line-height: 2">Third</p>');
      data.setData('text/plain', 'First Second Third');
      surface.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
      return Array.from(surface.querySelectorAll('p'), (p) => [p.textContent, p.style.lineHeight, p.style.marginLeft]);`);
    assert.deepEqual(pasted, [
      ['First', '1.5', '48px'],
      ['Second', '', ''],
      ['Third', '2', ''],
    ]);
  });

  test('Escape closes the innermost popover or card and gives the focus back', async () => {
    await real_click(driver, 'button[aria-label="Open Bible"]');
    await until(driver, `return !!document.querySelector('.module-picker')`, 'the module picker');
    await press_here(driver, Key.ESCAPE);
    await until(driver, `return !document.querySelector('.module-picker')`, 'the picker closed by Escape');
    assert.equal(await focus_text(driver), 'Open Bible');

    await real_click(driver, 'button[aria-label="Installed modules"]');
    await until(driver, `return !!document.querySelector('.modules-status')`, 'the modules panel');
    await press_here(driver, Key.ESCAPE);
    await until(driver, `return !document.querySelector('.modules-status')`, 'the modules panel closed by Escape');
    assert.equal(await focus_text(driver), 'Installed modules');

    // The Strong's card of a word that has the focus stays while the focus does, until Escape.
    const word = await driver.executeScript(`
      const word = document.querySelector('.chapter .verse.selected [data-strong]') ?? document.querySelector('.chapter [data-strong]');
      word.focus();
      return word.dataset.strong;`);
    assert.ok(word);
    await until(driver, `return !!document.querySelector('.strong-card')`, 'the Strong’s card');
    await press_here(driver, Key.ESCAPE);
    await until(driver, `return !document.querySelector('.strong-card')`, 'the Strong’s card closed by Escape');
    assert.equal(await driver.executeScript(`return document.activeElement?.dataset.strong ?? null`), word);
  });

  test('the list of Bibles under "+" names each module by its title, never its file', async () => {
    await real_click(driver, 'button[aria-label="Open Bible"]');
    const entries = await until(driver, `const list = document.querySelector('.module-picker'); return list ? Array.from(list.querySelectorAll('button'), (b) => b.textContent.trim()) : null`, 'the module picker');
    assert.ok(entries.length > 0);
    for (const entry of entries) assert.ok(!entry.includes('/') && !entry.includes('.bible'), `a file path is shown: ${entry}`);
    assert.ok(entries.some((entry) => entry.startsWith('King James')), JSON.stringify(entries));
    await press_here(driver, Key.ESCAPE);
    await real_click(driver, 'button[aria-label="Installed modules"]');
    const lines = await until(driver, `const panel = document.querySelector('.modules-status'); return panel ? Array.from(panel.querySelectorAll('li:not(.refusal)'), (li) => li.textContent.trim()) : null`, 'the modules panel');
    for (const line of lines) assert.ok(!line.includes('/'), `a file path is shown: ${line}`);
    await press_here(driver, Key.ESCAPE);
  });

  test('a chip grid is one Tab stop, walked with the arrow keys, Home and End', async () => {
    await go_to_verse(driver, 'John 4');
    await until(driver, `return document.querySelector('.caption span')?.textContent.trim() === 'John 4'`, 'John 4');
    // The Navigator marks the chapter after the Bible pane shows it.
    await until(driver, `return document.querySelector('.chips[aria-label="Chapters"] .chip.active')?.textContent.trim() === '4'`, 'chapter 4 marked in the Navigator');
    await driver.executeScript(`document.querySelector('.navigator-filter').focus()`);
    // From the filter, the order is the book order buttons, the book list, then one stop in
    // the chapter chips: never every chip in turn.
    const stops = [];
    for (let press = 0; press < 200; press += 1) {
      await press_here(driver, TAB);
      const where = await driver.executeScript(`
        const a = document.activeElement;
        return { chips: a.closest('.chips')?.getAttribute('aria-label') ?? null, text: a.textContent.trim(), pane: a.closest('[data-pane]')?.dataset.pane ?? null };`);
      stops.push(where);
      if (where.pane === 'bible') break;
    }
    const chip_stops = stops.filter((stop) => stop.chips === 'Chapters');
    assert.equal(chip_stops.length, 1, JSON.stringify(stops.slice(-6)));
    assert.equal(chip_stops[0].text, '4', 'the grid is entered at the current chapter');
    assert.equal(stops.at(-1).pane, 'bible');

    await driver.executeScript(`document.querySelector('.chips[aria-label="Chapters"] .chip.active').focus()`);
    const focused = () => driver.executeScript(`return document.activeElement.closest('.chips') ? document.activeElement.textContent.trim() : null`);
    await press_here(driver, Key.ARROW_RIGHT);
    assert.equal(await focused(), '5');
    await press_here(driver, Key.ARROW_LEFT);
    await press_here(driver, Key.ARROW_LEFT);
    assert.equal(await focused(), '3');
    await press_here(driver, END);
    assert.equal(await focused(), '21');
    await press_here(driver, HOME);
    assert.equal(await focused(), '1');
    await press_here(driver, ARROW_DOWN);
    const below = Number(await focused());
    assert.ok(below > 1, `ArrowDown moves a row down, to ${below}`);
    await press_here(driver, Key.ENTER);
    await until(driver, `return document.querySelector('.caption span')?.textContent.trim() === 'John ' + arguments[0]`, 'the chapter chosen by Enter', 10000, below);
  });
});
