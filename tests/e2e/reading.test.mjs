// End-to-end tests of reading: the real orvelle-tamsel under Xvfb on Bibles written by the
// module writer, through WebKitWebDriver.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';

import { waitForPage } from './driver.mjs';
import { click, fixture_data_folder, start_reading_driver, pane_state, saved_place, screenshot, wait_for, wait_for_saved, wait_ready } from './reading.mjs';

describe('reading a Bible', { timeout: 180000 }, () => {
  let driver;
  let server;
  let data;

  before(async () => {
    data = fixture_data_folder();
    server = await start_reading_driver(data);
    driver = await server.session();
    await wait_ready(driver);
  });
  after(async () => {
    await driver?.quit();
    server?.stop();
  });

  test('shows the catalogue and the first chapter with headings, notes and Strong’s words', async () => {
    const state = await pane_state(driver);
    // Our two Bibles first, then any built-in Bible beside the program.
    assert.deepEqual(state.tabs.slice(0, 2), [
      ['TET', 'true'],
      ['TON', 'false'],
    ]);
    assert.equal(state.caption, 'Genesis 1');
    assert.deepEqual(state.verses, [1, 2, 3]);
    assert.deepEqual(state.messages, []);
    const shown = await driver.executeScript(`
      const chapter = document.querySelector('.chapter');
      return {
        heading: chapter.querySelector('h3').textContent,
        italic: chapter.querySelector('h3 i.markup-i').textContent,
        numbers: Array.from(chapter.querySelectorAll('.verse-number'), (n) => n.textContent),
        markers: Array.from(chapter.querySelectorAll('.note-marker'), (m) => [m.textContent, m.getAttribute('aria-label')]),
        strong: Array.from(chapter.querySelectorAll('[data-strong]'), (w) => [w.textContent, w.dataset.strong]),
        tooltip: chapter.querySelector('[data-strong="H7225"]').title,
        paragraph: chapter.querySelector('.verse').classList.contains('paragraph'),
        footer: document.querySelector('footer').textContent,
        label: chapter.getAttribute('aria-label'),
      };`);
    assert.equal(shown.heading, 'The Creation');
    assert.equal(shown.italic, 'Creation');
    assert.deepEqual(shown.numbers, ['1', '2', '3']);
    assert.deepEqual(shown.markers, [
      ['a', 'Footnote a'],
      ['1', 'Footnote 1'],
      ['2', 'Footnote 2'],
    ]);
    assert.deepEqual(shown.strong, [
      ['beginning', 'H7225'],
      ['God', 'H430'],
      ['created', 'H1254 H853'],
      ['light', 'H216'],
    ]);
    assert.equal(shown.tooltip, "re'shiyth · N");
    assert.equal(shown.paragraph, true);
    assert.match(shown.footer, /Classic · \d+ modules/);
    assert.equal(shown.label, 'Bible chapter');
    await driver.wait(() => driver.executeScript('return Number(document.documentElement.dataset.firstChapterMs) > 0'), 5000);
    await screenshot(driver, 'reading-genesis.png');
  });

  test('keeps stored text that looks like HTML as text', async () => {
    const result = await driver.executeScript(`
      const verse = document.querySelector('.chapter .verse[data-verse="3"]');
      return {
        pwned: window.pwned === 1,
        live: document.querySelectorAll('.chapter script, .chapter img, [onerror], [onclick]').length,
        text: verse.textContent,
        lemma: verse.querySelector('[data-strong]').title,
      };`);
    assert.equal(result.pwned, false);
    assert.equal(result.live, 0);
    assert.match(result.text, /<script>window\.pwned = 1<\/script> let there be/);
    assert.match(result.text, /<img src=x onerror="window\.pwned = 1">/);
    assert.equal(result.lemma, '<img src=x onerror="window.pwned=1">');
  });

  test('shows a Strong’s card on hover and a footnote on its marker', async () => {
    const word = await driver.findElement({ css: '.chapter [data-strong="H7225"]' });
    await driver.actions().move({ origin: word }).perform();
    await driver.wait(() => driver.executeScript('return !!document.querySelector(".chapter ~ .strong-card, .bible-pane .strong-card")'), 5000);
    const card = await driver.executeScript('return document.querySelector(".bible-pane .strong-card").textContent');
    assert.match(card, /H7225.*re'shiyth: beginning, first.*Click the word to pin it in Dictionary\./s);
    await driver.actions().move({ x: 5, y: 5 }).perform();
    await driver.wait(() => driver.executeScript('return !document.querySelector(".bible-pane .strong-card")'), 5000);

    await click(driver, '.note-marker', '2');
    const note = await driver.executeScript('return document.querySelector(".note-card").textContent');
    assert.match(note, /Second note/);
    // A footnote marker does not choose its verse.
    assert.deepEqual((await pane_state(driver)).selected, []);
  });

  test('opens the passage of a reference link, directly and through the reference parser', async () => {
    await click(driver, '.note-marker', 'a');
    await click(driver, '.note-card .markup-ref', 'John 1:1');
    let state = await wait_for(driver, (s) => s.caption === 'John 1' && s.selected.includes(1), 'John 1:1 did not open');
    await click(driver, '.chapter .markup-ref', 'John 3:16');
    state = await wait_for(driver, (s) => s.caption === 'John 3' && s.selected.includes(16), 'John 3:16 did not open');
    const red = await driver.executeScript(
      'return getComputedStyle(document.querySelector(".verse.selected .markup-red")).color',
    );
    assert.equal(red, 'rgb(184, 72, 66)');
    // "John 1:14" is no book code: the native reference parser turns it into a link.
    await driver.wait(() => driver.executeScript('return !!document.querySelector(".verse.selected .markup-ref")'), 5000);
    await click(driver, '.verse.selected .markup-ref', 'John 1:14');
    state = await wait_for(driver, (s) => s.caption === 'John 1' && s.selected.includes(14), 'John 1:14 did not open');
    assert.deepEqual(state.messages, []);
  });

  test('restores the place after the page is loaded again', async () => {
    await click(driver, '.markup-ref', 'John 3:16');
    await wait_for(driver, (s) => s.caption === 'John 3' && s.selected.includes(16), 'John 3:16 did not open');
    // A scripted click has no pointer release, so the save waits for its quiet period.
    await wait_for_saved(
      server.home,
      (saved) => saved_place(saved)?.book === 'JHN' && saved_place(saved)?.chapter === 3 && saved_place(saved)?.verse === 16,
      'John 3:16 was not saved',
    );
    await driver.get('tamsel-app://app/index.html');
    await wait_ready(driver);
    await wait_for(driver, (s) => s.caption === 'John 3' && s.selected.includes(16), 'the place was not restored');
  });

  test('two windows share the reading position', async () => {
    const main = await driver.getWindowHandle();
    await driver.switchTo().newWindow('window');
    await driver.get('tamsel-app://app/index.html?pane=bible');
    await waitForPage(driver);
    await wait_ready(driver);
    const pane = await driver.getWindowHandle();
    await wait_for(driver, (s) => s.caption === 'John 3' && s.selected.includes(16), 'the pane window did not take the place');
    const frame = await driver.executeScript('return [document.querySelector(".pane").textContent, !!document.querySelector(".toolbar")]');
    assert.deepEqual(frame, ['· bible', false]);

    await click(driver, '.markup-ref', 'John 1:14');
    await wait_for(driver, (s) => s.caption === 'John 1' && s.selected.includes(14), 'John 1:14 did not open in the pane');
    await driver.switchTo().window(main);
    await wait_for(driver, (s) => s.caption === 'John 1' && s.selected.includes(14), 'the main window did not follow');
    await click(driver, '.markup-ref', 'John 3:16');
    await driver.switchTo().window(pane);
    await wait_for(driver, (s) => s.caption === 'John 3' && s.selected.includes(16), 'the pane window did not follow');
    await screenshot(driver, 'reading-pane-window.png');
    await driver.close();
    await driver.switchTo().window(main);
  });
});

describe('changing the Bible', { timeout: 120000 }, () => {
  test('maps the place across numbering schemes', async () => {
    const data = fixture_data_folder();
    const server = await start_reading_driver(data);
    let driver;
    try {
      driver = await server.session();
      await wait_ready(driver);
      await click(driver, '.markup-ref', 'Malachi 4:1');
      await wait_for(driver, (s) => s.caption === 'Malachi 4' && s.selected.includes(1), 'Malachi 4:1 did not open');
      await click(driver, '[role="tab"]', 'TON');
      let state = await wait_for(
        driver,
        (s) => s.caption === 'Malachi 3' && s.selected.includes(19) && s.tabs[1][1] === 'true',
        'the original numbering did not open at Malachi 3:19',
      );
      assert.deepEqual(state.messages, []);
      assert.equal(state.verses.length, 24);
      await screenshot(driver, 'reading-mapped.png');
      await click(driver, '[role="tab"]', 'TET');
      state = await wait_for(driver, (s) => s.caption === 'Malachi 4' && s.selected.includes(1), 'back to Malachi 4:1');

      // Closing the current tab makes the first remaining tab current: the tab goes at once,
      // the switch to the next one follows its mapping request.
      await click(driver, '.close-tab[aria-label="Close Tamsel English Test"]');
      state = await wait_for(
        driver,
        (s) => !s.tabs.some(([name]) => name === 'TET') && s.tabs[0]?.[1] === 'true' && s.caption === 'Malachi 3',
        'the tab did not close, or the next one did not open at Malachi 3',
      );
      assert.deepEqual(state.tabs[0], ['TON', 'true']);
    } finally {
      await driver?.quit();
      server.stop();
    }
  });
});

describe('theme, zoom and settings', { timeout: 120000 }, () => {
  test('apply at once and survive a restart', async () => {
    const data = fixture_data_folder();
    const server = await start_reading_driver(data);
    try {
      let driver = await server.session();
      await wait_ready(driver);
      const look = () =>
        driver.executeScript(
          'return [document.documentElement.dataset.theme, Math.round(parseFloat(getComputedStyle(document.documentElement).fontSize) * 10) / 10]',
        );
      const [theme] = await look();
      const other = theme === 'dark' ? 'light' : 'dark';
      await click(driver, '.theme-button');
      assert.deepEqual(await look(), [other, 16]);

      const zoom = async (key, times = 1) => {
        for (let i = 0; i < times; i += 1) await driver.actions().keyDown('\uE009').sendKeys(key).keyUp('\uE009').perform();
      };
      await zoom('=', 3);
      assert.deepEqual(await look(), [other, 20.8]);
      await zoom('-');
      assert.deepEqual(await look(), [other, 19.2]);
      // The same keys typed in a text field change nothing.
      await driver.executeScript(`const input = document.createElement('input'); input.id = 'typing'; document.body.append(input); input.focus();`);
      await zoom('=');
      assert.deepEqual(await look(), [other, 19.2]);
      await driver.executeScript('document.getElementById("typing").remove()');
      await click(driver, '.markup-ref', 'Malachi 4:1');
      await wait_for(driver, (s) => s.caption === 'Malachi 4', 'Malachi 4 did not open');
      await screenshot(driver, 'reading-theme-zoom.png');
      const saved = await wait_for_saved(
        server.home,
        (record) => record.theme === other && record.scale === 1.2 && saved_place(record)?.book === 'MAL',
        'the theme, the scale and the place were not saved',
      );
      assert.equal(saved.theme, other);
      assert.equal(saved.scale, 1.2);
      assert.equal(saved.scale_manual, true);
      assert.equal(saved.reader.key, data.english);
      await driver.quit();

      driver = await server.session();
      await wait_ready(driver);
      assert.deepEqual(await look(), [other, 19.2]);
      const state = await wait_for(driver, (s) => s.caption === 'Malachi 4' && s.selected.includes(1), 'the place was not restored');
      assert.deepEqual(state.tabs.slice(0, 2).map(([name]) => name), ['TET', 'TON']);
      await driver.quit();
    } finally {
      server.stop();
    }
  });
});
