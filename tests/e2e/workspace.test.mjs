// End-to-end tests of the workspace: the real orvelle-tamsel under Xvfb, its dock of panes,
// the built-in layouts, dragging tabs, tearing a pane off and back, closing with undo, the
// commands and their keys, the navigator, the go-to box and the history.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';

import { click, fixture_data_folder, pane_state, screenshot, start_reading_driver, until, wait_for, wait_for_saved, wait_ready } from './reading.mjs';
import { dock_groups, dock_size, drag_tab, group_of, Key, press, press_here } from './workspace.mjs';

// Groups stand 9 pixels apart, and the dock takes that gap from the groups' boxes.
const gap = 9;

const near = (actual, expected, slack, what) =>
  assert.ok(Math.abs(actual - expected) <= slack, `${what}: ${actual} is not within ${slack} of ${expected}`);

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

const preset_key = (name) =>
  ['Classic', 'Study desk', 'Parallel', 'Tiled', 'Verse inspector', 'Reading', 'Deep study', 'Lesson preparation', 'Everything'].indexOf(name) + 1;

// Activates a pane by a real click on its tab, as the user does.
async function activate(driver, title) {
  const tab = await driver.executeScript(
    `return Array.from(document.querySelectorAll('.dv-tab')).find((tab) => tab.querySelector('.pane-tab-title').textContent.trim() === arguments[0])`,
    title,
  );
  await driver.actions().move({ origin: tab }).press().release().perform();
}

async function use_preset(driver, name) {
  await press(driver, Key.ALT, String(preset_key(name)));
  await until(driver, `return document.querySelector('header .preset').textContent === arguments[0]`, `the ${name} layout`, 8000, name);
}

describe('the workspace', { timeout: 300000 }, () => {
  let driver;
  let server;

  before(async () => {
    server = await start_reading_driver(fixture_data_folder());
    driver = await server.session();
    await wait_ready(driver);
  });
  after(async () => {
    await driver?.quit();
    server?.stop();
  });

  test('each built-in layout builds its arrangement', async () => {
    const { width, height } = await dock_size(driver);
    const rest = width - 244;
    const checks = {
      'Study desk': (groups) => {
        const bible = group_of(groups, 'Bible');
        const side = group_of(groups, 'Study companions');
        near(group_of(groups, 'Scripture').width, 226, gap, 'navigator width');
        near(bible.width, (rest * 1.7) / 2.7, gap, 'Bible width');
        assert.ok(side.left >= bible.right - 1, 'companions right of the Bible');
      },
      Parallel: (groups) => {
        const parallel = group_of(groups, 'Parallel Bibles');
        near(group_of(groups, 'Scripture').width, 47, gap, 'navigator width');
        near(parallel.width, ((width - 65) * 1.7) / 2.7, gap, 'parallel width');
        near(parallel.height, (height - 9) * 0.75, gap, 'parallel height');
        assert.ok(group_of(groups, 'Dictionary').top >= parallel.bottom - 1, 'dictionary below');
        assert.ok(group_of(groups, 'Commentary').left >= parallel.right - 1, 'commentary right');
      },
      Tiled: (groups) => {
        assert.equal(groups.length, 7);
        near(group_of(groups, 'Scripture').width, 226, gap, 'navigator width');
        for (const title of ['Bible', 'Commentary', 'Topics', 'Comparison Bible', 'Dictionary', 'Notes']) {
          near(group_of(groups, title).width, (width - 226 - 27) / 3, gap, `${title} width`);
          near(group_of(groups, title).height, (height - 9) / 2, gap, `${title} height`);
        }
        assert.ok(group_of(groups, 'Comparison Bible').top >= group_of(groups, 'Bible').bottom - 1);
        assert.ok(group_of(groups, 'Topics').left >= group_of(groups, 'Commentary').right - 1);
      },
      'Verse inspector': (groups) => {
        near(group_of(groups, 'Bible').width, (rest * 1.7) / 2.7, gap, 'Bible width');
        assert.ok(group_of(groups, 'Verse inspector').left >= group_of(groups, 'Bible').right - 1);
      },
      Reading: (groups) => assert.deepEqual(groups.map((group) => group.tabs).sort(), [['Bible'], ['Scripture']]),
      'Deep study': (groups) => {
        assert.deepEqual(group_of(groups, 'Dictionary').tabs, ['Dictionary', 'Word study']);
        assert.deepEqual(group_of(groups, 'Cross references').tabs, ['Cross references', 'Notes']);
        assert.ok(group_of(groups, 'Dictionary').top >= group_of(groups, 'Bible').bottom - 1);
        assert.ok(group_of(groups, 'Cross references').top >= group_of(groups, 'Commentary').bottom - 1);
      },
      'Lesson preparation': (groups) => {
        assert.deepEqual(group_of(groups, 'Topics').tabs, ['Topics', 'Search']);
        assert.ok(group_of(groups, 'Topics').top >= group_of(groups, 'Bible').bottom - 1);
        assert.ok(group_of(groups, 'Notes').left >= group_of(groups, 'Bible').right - 1);
      },
      Everything: (groups) => {
        assert.equal(groups.length, 7);
        assert.deepEqual(group_of(groups, 'Bible').tabs, ['Bible', 'Search']);
        assert.deepEqual(group_of(groups, 'Commentary').tabs, ['Commentary', 'Cross references']);
        assert.deepEqual(group_of(groups, 'Dictionary').tabs, ['Dictionary', 'Word study']);
        assert.deepEqual(group_of(groups, 'Topics').tabs, ['Topics', 'Study companions']);
        assert.deepEqual(group_of(groups, 'Notes').tabs, ['Notes', 'Verse inspector']);
        near(group_of(groups, 'Notes').height, (height - 9) / 2, gap, 'Notes height');
      },
    };
    for (const [name, check] of Object.entries(checks)) {
      await use_preset(driver, name);
      check(await dock_groups(driver));
      await screenshot(driver, `workspace-${name.toLowerCase().replace(/ /g, '-')}.png`);
    }
  });

  test('Classic takes its shape from the width in rem', async () => {
    // The scale changes the rem: 1440 pixels are 120 rem at 0.75, 90 at 1 and 72 at 1.25.
    const zoom = (key, times) => (async () => {
      for (let i = 0; i < times; i += 1) await press(driver, Key.CONTROL, key);
    })();
    const shapes = [];
    for (const [key, times] of [['0', 1], ['-', 3], ['=', 5]]) {
      await zoom(key, times);
      await use_preset(driver, 'Study desk');
      await use_preset(driver, 'Classic');
      const groups = await dock_groups(driver);
      const shape = await driver.executeScript('return document.documentElement.dataset.startingLayout');
      shapes.push(shape);
      const { width } = await dock_size(driver);
      const scale = await driver.executeScript('return parseFloat(getComputedStyle(document.documentElement).fontSize) / 16');
      near(group_of(groups, 'Scripture').width, 226 * scale, gap, 'navigator width');
      near(group_of(groups, 'Bible').width, Math.max(100, (width - 244 * scale) / 2), gap, 'Bible width');
      if (shape === 'little') assert.deepEqual(group_of(groups, 'Commentary').tabs, ['Commentary', 'Dictionary', 'Notes']);
      if (shape === 'little') assert.equal(group_of(groups, 'Commentary').active, 'Commentary');
      if (shape === 'medium') assert.deepEqual([group_of(groups, 'Dictionary').tabs, group_of(groups, 'Notes').active], [['Dictionary', 'Notes'], 'Notes']);
      if (shape === 'plenty') {
        assert.ok(group_of(groups, 'Dictionary').top >= group_of(groups, 'Bible').bottom - 1);
        assert.ok(group_of(groups, 'Notes').top >= group_of(groups, 'Commentary').bottom - 1);
      }
      await screenshot(driver, `workspace-classic-${shape}.png`);
    }
    assert.deepEqual(shapes, ['medium', 'plenty', 'little']);
    await zoom('0', 1);
    await use_preset(driver, 'Study desk');
    await use_preset(driver, 'Classic');
  });

  test('a tab dragged to the edge zone of a group docks there, to its middle stacks there', async () => {
    await use_preset(driver, 'Reading');
    await press(driver, 'c');
    await until(driver, `return !!Array.from(document.querySelectorAll('.pane-tab-title')).find((t) => t.textContent === 'Commentary')`, 'the Commentary pane');
    // Less than six pixels is no drag: nothing moves.
    let groups = await dock_groups(driver);
    const before = JSON.stringify(groups.map((group) => group.tabs));
    const commentary = group_of(groups, 'Commentary');
    assert.equal(await drag_tab(driver, 'Commentary', commentary.left + 24, commentary.top + 17 + 4), null);
    assert.equal(JSON.stringify((await dock_groups(driver)).map((group) => group.tabs)), before);

    const zones = [
      ['left', (b) => [b.left + b.width * 0.1, b.top + b.height / 2], (c, b) => c.right <= b.left + 1 && Math.abs(c.top - b.top) < 2],
      ['right', (b) => [b.left + b.width * 0.9, b.top + b.height / 2], (c, b) => c.left >= b.right - 1],
      ['top', (b) => [b.left + b.width / 2, b.top + 40 + (b.height - 40) * 0.05], (c, b) => c.bottom <= b.top + 1],
      ['bottom', (b) => [b.left + b.width / 2, b.top + b.height * 0.95], (c, b) => c.top >= b.bottom - 1],
      ['center', (b) => [b.left + b.width / 2, b.top + b.height / 2], () => true],
    ];
    for (const [zone, point, placed] of zones) {
      groups = await dock_groups(driver);
      const bible = group_of(groups, 'Bible');
      const [x, y] = point(bible);
      assert.equal(await drag_tab(driver, 'Commentary', x, y), zone, `the preview of the ${zone} zone`);
      await sleep(200);
      groups = await dock_groups(driver);
      const target = group_of(groups, 'Bible');
      if (zone === 'center') assert.deepEqual(target.tabs, ['Bible', 'Commentary']);
      else {
        const moved = group_of(groups, 'Commentary');
        assert.deepEqual(moved.tabs, ['Commentary'], zone);
        assert.ok(placed(moved, target), `Commentary ${zone} of the Bible: ${JSON.stringify([moved, target])}`);
      }
      if (zone === 'left') await screenshot(driver, 'workspace-drag-left.png');
    }
    assert.equal(await driver.executeScript('return document.querySelectorAll(".dock-preview").length'), 0);
  });

  test('a pane torn off into its own window comes back', async () => {
    await use_preset(driver, 'Classic');
    const main = await driver.getWindowHandle();
    await activate(driver, 'Commentary');
    await press(driver, Key.CONTROL, Key.SHIFT, 'o');
    await until(driver, `return !Array.from(document.querySelectorAll('.pane-tab-title')).some((t) => t.textContent === 'Commentary')`, 'Commentary to leave the main window');
    let handles = await driver.wait(async () => {
      const all = await driver.getAllWindowHandles();
      return all.length === 2 ? all : null;
    }, 10000);
    const pane = handles.find((handle) => handle !== main);
    await driver.switchTo().window(pane);
    await until(driver, `return location.search === '?pane=commentary' && document.documentElement.dataset.ready === 'true'`, 'the pane window');
    const shown = await dock_groups(driver);
    assert.deepEqual(shown.map((group) => group.tabs), [['Commentary']]);
    // A pane window offers no layouts or pane commands.
    assert.equal(await driver.executeScript('return document.querySelectorAll("[data-layout]").length'), 0);
    await screenshot(driver, 'workspace-pane-window.png');
    await driver.switchTo().window(main);
    await press(driver, Key.CONTROL, Key.SHIFT, 'r');
    await driver.wait(async () => (await driver.getAllWindowHandles()).length === 1, 10000, 'the pane window did not close');
    await until(driver, `return Array.from(document.querySelectorAll('.pane-tab-title')).some((t) => t.textContent === 'Commentary')`, 'Commentary to come back');
    const saved = await wait_for_saved(server.home, (record) => record.windows?.commentary?.open === false && !record.hidden.includes('commentary'), 'the return was not saved');
    assert.ok(saved.layout.panels.commentary);
  });

  test('a closed pane and a closed Bible tab come back through Undo with their scroll position', async () => {
    // In the Tiled arrangement the Bible pane is short enough for the chapter to scroll.
    await use_preset(driver, 'Tiled');
    await click(driver, '.markup-ref', 'Malachi 4:1');
    await click(driver, '[role="tab"]', 'TON');
    await wait_for(driver, (s) => s.caption === 'Malachi 3' && s.verses.length === 24, 'Malachi 3 in the original numbering');
    const scrolled = await driver.executeScript(`const chapter = document.querySelector('.chapter'); chapter.scrollTop = 120; return chapter.scrollTop;`);
    assert.ok(scrolled > 50, `the chapter scrolls (${scrolled})`);
    await sleep(100);
    await click(driver, '.pane-tab-close[aria-label="Close Bible"]');
    await until(driver, `return !document.querySelector('[data-pane="bible"]')`, 'the Bible pane to close');
    const bar = await until(driver, `return document.querySelector('.undo-bar')?.textContent`, 'the undo bar');
    assert.match(bar, /Bible tab closed\s*Undo/);
    await screenshot(driver, 'workspace-undo-bar.png');
    await click(driver, '.undo-bar button', 'Undo');
    await until(driver, `return !!document.querySelector('[data-pane="bible"] .chapter')`, 'the Bible pane to come back');
    const top = await until(driver, `const c = document.querySelector('.chapter'); return Math.abs(c.scrollTop - arguments[0]) <= 1 ? c.scrollTop : false`, 'the scroll position', 4000, scrolled);
    assert.ok(Math.abs(top - scrolled) <= 1);
    assert.equal(await driver.executeScript('return document.querySelector(".undo-bar")'), null);

    // A closed Bible tab comes back at its place and current again.
    await click(driver, '.close-tab[aria-label="Close Tamsel Original Numbering Test"]');
    let state = await wait_for(driver, (s) => !s.tabs.some(([name]) => name === 'TON'), 'the TON tab did not close');
    assert.match(await until(driver, `return document.querySelector('.undo-bar')?.textContent`, 'the undo bar'), /TON tab closed/);
    await click(driver, '.undo-bar button', 'Undo');
    state = await wait_for(driver, (s) => s.tabs[1]?.[0] === 'TON' && s.tabs[1][1] === 'true' && s.caption === 'Malachi 3', 'the TON tab did not come back');
    assert.equal(state.tabs[0][0], 'TET');
  });

  test('the eleventh close drops the oldest undo entry', async () => {
    await use_preset(driver, 'Everything');
    // Twelve panes; eleven are closed by their keys, the navigator last but one.
    const keys = ['b', 'c', 'd', 'n', 'p', 'i', 'x', 't', 'w', 'f', 'e'];
    for (const key of keys) await press(driver, key);
    let groups = await dock_groups(driver);
    assert.deepEqual(groups.map((group) => group.tabs), [['Scripture']]);
    for (let i = 0; i < 11; i += 1) await press(driver, Key.CONTROL, Key.SHIFT, 't');
    groups = await dock_groups(driver);
    const titles = groups.flatMap((group) => group.tabs).sort();
    assert.equal(titles.length, 11);
    assert.ok(!titles.includes('Bible'), 'the oldest closed pane (Bible) stays closed');
    await screenshot(driver, 'workspace-reopened.png');
    await press(driver, 'b');
    await until(driver, `return !!document.querySelector('[data-pane="bible"] .chapter .verse')`, 'the Bible pane with its chapter');
  });

  test('a rebound key runs its command and a taken key is refused with its message', async () => {
    await click(driver, '.layout-controls button', 'Shortcuts');
    await until(driver, `return document.querySelector('dialog.workspace-dialog')?.open`, 'the shortcuts dialog');
    const row = `Array.from(document.querySelectorAll('.shortcut-row')).find((row) => row.firstElementChild.textContent === 'Go to passage').querySelector('button')`;
    await driver.executeScript(`${row}.click()`);
    assert.equal(await driver.executeScript(`return ${row}.textContent`), 'Press new keys…');
    const alert = () => driver.executeScript(`return document.querySelector('.workspace-dialog [role="alert"]')?.textContent ?? ''`);
    await press_here(driver, Key.CONTROL, 's');
    assert.equal(await alert(), 'Already used by Save or manage named layouts.');
    await press_here(driver, Key.ENTER);
    assert.equal(await alert(), 'Choose a different key combination.');
    await press_here(driver, Key.CONTROL, 'g');
    assert.equal(await driver.executeScript(`return ${row}.textContent`), 'Control+g');
    assert.equal(await alert(), '');
    await screenshot(driver, 'workspace-shortcuts.png');
    await press_here(driver, Key.ESCAPE);
    await until(driver, `return !document.querySelector('dialog.workspace-dialog').open`, 'the dialog to close');
    await press(driver, Key.CONTROL, 'g');
    await until(driver, `return document.activeElement?.getAttribute('aria-label') === 'Go to passage'`, 'the go-to box to take the focus');
    const saved = await wait_for_saved(server.home, (record) => record.shortcuts?.passage === 'Control+g', 'the shortcut was not saved');
    assert.equal(saved.shortcuts.passage, 'Control+g');
    // Bare keys are typing inside a text field.
    await press_here(driver, 'n');
    assert.equal(await driver.executeScript(`return document.activeElement.value`), 'n');
    await press_here(driver, Key.ESCAPE);
  });

  test('the palette finds and runs a command', async () => {
    await use_preset(driver, 'Classic');
    await press(driver, Key.CONTROL, Key.SHIFT, 'p');
    await until(driver, `return document.activeElement?.getAttribute('aria-label') === 'Find an action'`, 'the palette input');
    await press_here(driver, 'tiled');
    const names = await driver.executeScript(`return Array.from(document.querySelectorAll('[aria-label="Commands"] [role="option"]'), (o) => [o.querySelector('span').textContent, o.getAttribute('aria-selected')])`);
    assert.deepEqual(names, [['Restore Tiled layout', 'true']]);
    await screenshot(driver, 'workspace-palette.png');
    await press_here(driver, Key.ENTER);
    await until(driver, `return document.querySelector('header .preset').textContent === 'Tiled' && !document.querySelector('dialog.workspace-dialog').open`, 'the Tiled layout');
    assert.equal((await dock_groups(driver)).length, 7);
    // "m" fills the window with the active pane's group and gives the others back.
    await activate(driver, 'Topics');
    await press(driver, 'm');
    await driver.wait(async () => (await dock_groups(driver)).length === 1, 5000, 'one group did not fill the dock');
    assert.deepEqual((await dock_groups(driver)).map((group) => group.tabs), [['Topics']]);
    await press(driver, 'm');
    await driver.wait(async () => (await dock_groups(driver)).length === 7, 5000, 'the groups did not come back');
  });

  test('the navigator opens a chapter, filters books and switches to the Hebrew order', async () => {
    await use_preset(driver, 'Classic');
    await click(driver, '.navigator .group-title', 'Apostolic Writings');
    await click(driver, '.navigator .group-title', 'Apostolic Writings');
    await click(driver, '.navigator .section-title', 'Gospels');
    await click(driver, '.navigator .book[data-book="JHN"]');
    let state = await wait_for(driver, (s) => s.caption.startsWith('John '), 'John did not open');
    await click(driver, '.chips[aria-label="Chapters"] .chip', '3');
    state = await wait_for(driver, (s) => s.caption === 'John 3' && s.selected.length === 0, 'John 3 did not open');
    const book = await driver.executeScript(`const b = document.querySelector('.book[data-book="JHN"]'); return [b.className, b.textContent.trim()]`);
    assert.match(book[0], /current/);
    // Exodus is in no installed Bible: it only becomes the shown book, with its chips disabled.
    await click(driver, '.navigator .section-title', 'Torah');
    await click(driver, '.navigator .book[data-book="EXO"]');
    const exodus = await driver.executeScript(`return [document.querySelector('.book[data-book="EXO"]').title, document.querySelector('.chips-heading').textContent.trim(), document.querySelector('.chips[aria-label="Chapters"] .chip').disabled]`);
    assert.deepEqual(exodus, ['Not in any installed Bible', 'Exodus (not in any installed Bible)', true]);
    assert.equal((await pane_state(driver)).caption, 'John 3');

    await driver.executeScript(`const input = document.querySelector('[aria-label="Filter books"]'); input.focus();`);
    await press_here(driver, 'mal');
    const listed = await driver.executeScript(`return Array.from(document.querySelectorAll('.navigator .book'), (b) => b.dataset.book)`);
    assert.deepEqual(listed, ['MAL']);
    await press_here(driver, Key.ENTER);
    await wait_for(driver, (s) => s.caption.startsWith('Malachi '), 'Malachi did not open from the filter');
    await press_here(driver, Key.ESCAPE);
    assert.equal(await driver.executeScript(`return document.querySelector('[aria-label="Filter books"]').value`), '');

    await click(driver, '.book-order button', 'Hebrew order');
    const sections = await driver.executeScript(`return Array.from(document.querySelectorAll('.navigator .section-title'), (s) => s.textContent).slice(0, 3)`);
    assert.deepEqual(sections, ['Torah', "Prophets (Nevi'im)", 'Writings (Ketuvim)']);
    await wait_for_saved(server.home, (record) => record.book_order === 'hebrew', 'the book order was not saved');
    await screenshot(driver, 'workspace-navigator-hebrew.png');
    await click(driver, '.book-order button', 'English order');

    // The navigator's tab folds it to a strip and opens it again.
    const toggle = '.navigator-tab .navigator-toggle';
    await click(driver, toggle);
    await until(driver, `return document.querySelector('.navigator-tab').classList.contains('folded')`, 'the navigator to fold');
    assert.equal(await driver.executeScript(`return document.querySelector(arguments[0]).getAttribute('aria-label')`, toggle), 'Expand Scripture navigator');
    near(group_of(await dock_groups(driver), 'Scripture').width, 45, gap, 'folded navigator width');
    await click(driver, toggle);
    await until(driver, `return !document.querySelector('.navigator-tab').classList.contains('folded')`, 'the navigator to open');
    near(group_of(await dock_groups(driver), 'Scripture').width, 226, gap, 'navigator width');
  });

  test('the go-to box takes references, suggests a search for words, and the history walks back and forth', async () => {
    const box = '[aria-label="Go to passage"]';
    const type = async (text) => {
      await driver.executeScript(`const input = document.querySelector(arguments[0]); input.value = ''; input.dispatchEvent(new Event('input')); input.focus();`, box);
      await press_here(driver, text);
    };
    const suggestion = () => until(driver, `return document.querySelector('.go-result')?.textContent`, 'a suggestion');
    await type('jn 3 16');
    assert.equal(await suggestion(), 'Go to John 3:16');
    await screenshot(driver, 'workspace-go-to.png');
    await press_here(driver, Key.ENTER);
    await wait_for(driver, (s) => s.caption === 'John 3' && s.selected.includes(16), 'John 3:16 did not open');
    assert.notEqual(await driver.executeScript('return document.activeElement?.getAttribute("aria-label")'), 'Go to passage');

    await type('Psalm 151 1:1');
    assert.equal(await suggestion(), 'Go to PS2 1:1');
    await press_here(driver, Key.ENTER);
    await wait_for(driver, (s) => s.caption === 'PS2 1' && s.messages.includes('This passage does not exist in this Bible.'), 'Psalm 151 did not open');

    await type('1 s');
    const offered = await until(driver, `const all = Array.from(document.querySelectorAll('.go-to-offers .completion'), (b) => b.textContent); return all.length ? all : null`, 'completions');
    assert.deepEqual(offered, ['1 Samuel']);

    await type('grace');
    assert.equal(await suggestion(), 'Search for “grace”');
    await press_here(driver, Key.ENTER);
    await until(driver, `return !document.querySelector('.go-result')`, 'the suggestion to clear');
    await press_here(driver, Key.ESCAPE);

    // Back from Psalm 151 is John 3:16, then forward again.
    await press(driver, Key.ALT, Key.ARROW_LEFT);
    await wait_for(driver, (s) => s.caption === 'John 3' && s.selected.includes(16), 'Back did not return to John 3:16');
    await click(driver, '.history-button[aria-label="Back"]');
    await wait_for(driver, (s) => s.caption !== 'John 3', 'Back did not go further');
    await click(driver, '.history-button[aria-label="Forward"]');
    await wait_for(driver, (s) => s.caption === 'John 3' && s.selected.includes(16), 'Forward did not return to John 3:16');
    await press(driver, Key.ALT, Key.ARROW_RIGHT);
    await wait_for(driver, (s) => s.caption === 'PS2 1', 'Forward did not reach Psalm 151');
    assert.equal(await driver.executeScript('return document.querySelector(".history-button[aria-label=Forward]").disabled'), true);
  });

  test('a layout survives a restart', async () => {
    await driver.executeScript(`const input = document.querySelector('[aria-label="Go to passage"]'); input.value = ''; input.dispatchEvent(new Event('input')); input.focus();`);
    await press_here(driver, 'jn 3 16');
    await until(driver, `return document.querySelector('.go-result')?.textContent === 'Go to John 3:16'`, 'the suggestion');
    await press_here(driver, Key.ENTER);
    await wait_for(driver, (s) => s.caption === 'John 3' && s.verses.length > 0, 'John 3 did not open');
    await use_preset(driver, 'Deep study');
    await press(driver, 'f');
    await until(driver, `return Array.from(document.querySelectorAll('.pane-tab-title')).some((t) => t.textContent === 'Search')`, 'the Search pane');
    const before = (await dock_groups(driver)).map((group) => [group.tabs, Math.round(group.width), Math.round(group.height)]);
    const saved = await wait_for_saved(server.home, (record) => record.preset === 'Deep study' && !!record.layout?.panels?.search, 'the layout was not saved');
    // The record is the docking component's own form, with the field names the settings keep.
    assert.deepEqual(Object.keys(saved.layout).sort(), ['activeGroup', 'grid', 'panels']);
    assert.deepEqual(Object.keys(saved.layout.grid).sort(), ['height', 'orientation', 'root', 'width']);
    assert.deepEqual(Object.keys(saved.layout.panels.navigator).sort(), ['contentComponent', 'id', 'maximumHeight', 'maximumWidth', 'minimumHeight', 'minimumWidth', 'tabComponent', 'title'].filter((key) => key in saved.layout.panels.navigator).sort());
    assert.equal(saved.layout.panels.navigator.tabComponent, 'navigator-tab');
    assert.equal(saved.layout.panels.bible.contentComponent, 'placeholder');
    assert.ok(saved.hidden.includes('assistant') && !saved.hidden.includes('search'));
    await driver.quit();
    driver = await server.session();
    await wait_ready(driver);
    const after = (await dock_groups(driver)).map((group) => [group.tabs, Math.round(group.width), Math.round(group.height)]);
    assert.deepEqual(after.map(([tabs]) => tabs), before.map(([tabs]) => tabs));
    after.forEach(([, width, height], index) => {
      near(width, before[index][1], 2, 'width after the restart');
      near(height, before[index][2], 2, 'height after the restart');
    });
    assert.equal(await driver.executeScript(`return document.querySelector('header .preset').textContent`), 'Deep study');
    await screenshot(driver, 'workspace-restarted.png');
  });
});
