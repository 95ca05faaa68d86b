// End-to-end tests of reading as a new user meets it: the real orvelle-tamsel on a fresh home,
// showing the built-in KJV (Strong's numbers, footnotes, poetry in Psalms), driven through
// WebKitWebDriver under Xvfb.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';

import { startDriver } from './driver.mjs';
import { go_to, pane_state, screenshot, until, wait_for, wait_ready } from './reading.mjs';
import { Key, press_here } from './workspace.mjs';

// WebDriver's codes of the keys that keys.mjs does not name.
const TAB = '\uE004';
const PAGE_DOWN = '\uE00F';

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Records, from before the front end mounts until the workspace is ready, every state of the
// Bible pane's caption (the text a reader can see) and where the chapter region stands.
const record_start = `
  if (window.__start || document.documentElement.dataset.ready) return 'late';
  if (!document.body) return 'early';
  window.__start = [];
  const seen = (element) => element && getComputedStyle(element).visibility === 'visible' && element.getClientRects().length > 0;
  const note = () => {
    const caption = document.querySelector('.caption');
    const chapter = document.querySelector('.chapter');
    const row = {
      caption: caption ? Array.from(caption.querySelectorAll('strong, span'), (part) => (seen(part) ? part.textContent : '')).join(' ').trim() : null,
      top: chapter ? Math.round(chapter.getBoundingClientRect().top) : null,
      ready: document.documentElement.dataset.ready === 'true' && !!document.querySelector('.chapter .verse'),
    };
    const last = window.__start.at(-1);
    if (!last || JSON.stringify(last) !== JSON.stringify(row)) window.__start.push(row);
  };
  new MutationObserver(note).observe(document, { subtree: true, childList: true, characterData: true, attributes: true });
  const frame = () => {
    note();
    if (!window.__start.at(-1).ready) requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
  note();
  return 'recording';`;

// The contrast of each kind of text against the colour behind it, as the page paints them.
const text_contrast = `
  const rgba = (text) => (text.match(/[\\d.]+/g) ?? []).map(Number);
  const luminance = ([r, g, b]) => {
    const channel = (value) => { const c = value / 255; return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4; };
    return 0.2126 * channel(r) + 0.7152 * channel(g) + 0.0722 * channel(b);
  };
  const behind = (element) => {
    for (let at = element; at; at = at.parentElement) {
      const colour = rgba(getComputedStyle(at).backgroundColor);
      if (colour.length === 3 || (colour.length === 4 && colour[3] === 1)) return colour;
    }
    return [255, 255, 255];
  };
  const ratio = (element) => {
    const [a, b] = [luminance(rgba(getComputedStyle(element).color)), luminance(behind(element))].sort((x, y) => y - x);
    return Math.round(((a + 0.05) / (b + 0.05)) * 100) / 100;
  };
  const kinds = {
    'verse number': '.chapter .verse-number',
    'selected verse number': '.chapter .verse.selected .verse-number',
    'footnote marker': '.chapter .note-marker',
    'status line': 'footer span',
    'motto': '.toolbar .motto',
    'layout name': 'header .preset',
    'verse text': '.chapter .verse-text',
    'Output button': '.caption .output-toggle',
  };
  return Object.fromEntries(Object.entries(kinds).map(([kind, css]) => {
    const element = document.querySelector(css);
    return [kind, element ? ratio(element) : null];
  }));`;

describe('reading the built-in KJV on a first start', { timeout: 240000 }, () => {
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

  test('the first screen shows no book code and nothing moves while the chapter arrives', async () => {
    // A reload may outrun the recorder on a loaded machine: it tries again each time.
    let recording = 'late';
    for (let attempt = 0; attempt < 15 && recording !== 'recording'; attempt += 1) {
      await driver.executeScript('delete window.__start; location.reload()');
      recording = 'early';
      for (let poll = 0; poll < 200 && recording === 'early'; poll += 1) {
        try {
          recording = await driver.executeScript(record_start);
        } catch {
          recording = 'early';
        }
      }
    }
    assert.equal(recording, 'recording', 'the page was never caught before it mounted');
    const states = await until(driver, `return window.__start?.at(-1)?.ready && window.__start`, 'the chapter after a reload', 20000);
    const ready = states.at(-1);
    assert.equal(ready.caption, 'King James Version Genesis 1');
    for (const state of states) {
      assert.ok(!/\bGEN\b/.test(state.caption ?? ''), `the caption showed the book code: ${JSON.stringify(states)}`);
      if (state.top !== null) assert.equal(state.top, ready.top, `the chapter moved: ${JSON.stringify(states)}`);
    }
    await screenshot(driver, 'reading-faults-first-screen.png');
  });

  test('the chapter has the focus at start, so Page Down reads on', async () => {
    await driver.executeScript('location.reload()');
    await wait_ready(driver);
    await until(driver, `return document.activeElement?.getAttribute('aria-label') === 'Bible chapter'`, 'the chapter to take the focus');
    assert.equal(await driver.executeScript(`return document.querySelector('.chapter').scrollTop`), 0);
    await press_here(driver, PAGE_DOWN);
    await until(driver, `return document.querySelector('.chapter').scrollTop > 100`, 'Page Down to scroll the chapter');
    // The region's focus opens no card.
    assert.equal(await driver.executeScript('return !!document.querySelector(".strong-card")'), false);
    await driver.executeScript(`document.querySelector('.chapter').scrollTop = 0`);
  });

  test('only a word with a Strong’s number opens a card, and leaving the chapter hides it', async () => {
    // A click the pane takes for a word click goes no further than its verse.
    await driver.executeScript(`
      window.__clicks = [];
      document.addEventListener('click', (event) => window.__clicks.push(event.target.className));`);
    const card = () => driver.executeScript('return document.querySelector(".strong-card")?.textContent ?? null');
    const targets = {
      'a verse number': '.chapter .verse[data-verse="2"] .verse-number',
      'a footnote marker': '.chapter .verse[data-verse="4"] .note-marker',
      'a word without a number': '.chapter .verse[data-verse="2"] .markup-i',
    };
    for (const [what, css] of Object.entries(targets)) {
      const element = await driver.findElement({ css });
      await driver.actions().move({ origin: element }).perform();
      await sleep(300);
      assert.equal(await card(), null, `hovering ${what} opened a card`);
    }
    // Focus on a verse by keyboard, and a click on a verse number, choose the verse only.
    await driver.executeScript(`document.querySelector('.chapter .verse[data-verse="5"] [data-strong]').focus()`);
    await press_here(driver, Key.SHIFT, TAB);
    assert.equal(await driver.executeScript('return document.activeElement.dataset.verse'), '5');
    await sleep(300);
    assert.equal(await card(), null, 'a focused verse opened a card');
    await driver.findElement({ css: '.chapter .verse[data-verse="2"] .verse-number' }).click();
    await wait_for(driver, (s) => s.selected.includes(2), 'a click on the verse number did not choose the verse');
    assert.deepEqual(await driver.executeScript('return window.__clicks'), ['verse-number']);

    const word = await driver.findElement({ css: '.chapter .verse[data-verse="1"] [data-strong="H7225"]' });
    await driver.actions().move({ origin: word }).perform();
    await until(driver, `return document.querySelector('.strong-card')?.textContent.includes('H7225')`, 'the card of H7225');
    assert.match(await card(), /H7225.*beginning.*Click the word to pin it in Dictionary\./s);
    assert.doesNotMatch(await card(), /Invalid/);
    await screenshot(driver, 'reading-faults-strong-card.png');
    // Out of the chapter, onto the caption above it.
    await driver.actions().move({ origin: await driver.findElement({ css: '.caption strong' }) }).perform();
    await until(driver, `return !document.querySelector('.strong-card')`, 'the card to close when the pointer left the chapter');
  });

  test('footnote markers look unlike verse numbers', async () => {
    const look = await driver.executeScript(`
      const marker = document.querySelector('.chapter .verse[data-verse="4"] .note-marker');
      const number = document.querySelector('.chapter .verse[data-verse="5"] .verse-number');
      const text = document.querySelector('.chapter .verse[data-verse="4"] .verse-text');
      const style = (element) => { const s = getComputedStyle(element); return [s.color, s.fontStyle].join(' '); };
      const range = document.createRange();
      range.selectNodeContents(text);
      const line = Array.from(range.getClientRects()).at(-1);
      return {
        text: marker.textContent,
        title: marker.title,
        label: marker.getAttribute('aria-label'),
        marker: style(marker),
        number: style(number),
        gap: Math.round((marker.getBoundingClientRect().left - line.right) * 10) / 10,
      };`);
    assert.equal(look.text, '1');
    assert.equal(look.title, 'Footnote 1');
    assert.equal(look.label, 'Footnote 1');
    assert.notEqual(look.marker, look.number, 'the footnote marker is dressed like the verse number');
    assert.ok(look.gap >= 1, `no space before the footnote marker: ${look.gap}`);
  });

  test('in Psalms each verse number begins the first line of its verse', async () => {
    await go_to(driver, 'Psalm 1', 'Psalms 1');
    const lines = await driver.executeScript(`
      const first_line = (element) => {
        const walker = document.createTreeWalker(element, NodeFilter.SHOW_TEXT);
        for (let node = walker.nextNode(); node; node = walker.nextNode()) {
          const at = node.textContent.search(/\\S/);
          if (at < 0) continue;
          const range = document.createRange();
          range.setStart(node, at);
          range.setEnd(node, at + 1);
          return range.getBoundingClientRect();
        }
        return null;
      };
      const overlap = (a, b) => Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top) > 0;
      return Array.from(document.querySelectorAll('.chapter .verse'), (verse) => {
        const number = verse.querySelector('.verse-number').getBoundingClientRect();
        const text = verse.querySelector('.verse-text');
        const start = first_line(text);
        const range = document.createRange();
        range.selectNodeContents(text);
        const last = Array.from(range.getClientRects()).filter((box) => box.width > 0).at(-1);
        const marker = verse.querySelector('.note-marker')?.getBoundingClientRect();
        return {
          verse: Number(verse.dataset.verse),
          poetry: !!verse.querySelector('.markup-l'),
          number_on_first_line: overlap(number, start),
          marker_on_last_line: marker ? overlap(marker, last) : null,
          top: Math.round(number.top),
        };
      });`);
    assert.deepEqual(lines.map((line) => [line.verse, line.poetry]), [[1, false], [2, true], [3, true], [4, true], [5, true], [6, true]]);
    for (const line of lines) {
      assert.equal(line.number_on_first_line, true, `verse ${line.verse} stands apart from its number: ${JSON.stringify(lines)}`);
      if (line.marker_on_last_line !== null) assert.equal(line.marker_on_last_line, true, `the footnote of verse ${line.verse} left its line`);
    }
    // Every verse of poetry starts a line of its own, below the verse before it.
    for (let index = 1; index < lines.length; index += 1) assert.ok(lines[index].top > lines[index - 1].top, JSON.stringify(lines));
    await screenshot(driver, 'reading-faults-psalm.png');
  });

  test('text keeps a contrast of at least 4.5:1 in both themes', async () => {
    await go_to(driver, 'Genesis 1:3', 'Genesis 1');
    await wait_for(driver, (s) => s.selected.includes(3), 'Genesis 1:3 was not chosen');
    for (const theme of ['light', 'dark']) {
      if ((await driver.executeScript('return document.documentElement.dataset.theme')) !== theme)
        await driver.findElement({ css: '.theme-button' }).click();
      await until(driver, `return document.documentElement.dataset.theme === arguments[0]`, `the ${theme} theme`, 8000, theme);
      const contrast = await driver.executeScript(text_contrast);
      for (const [kind, ratio] of Object.entries(contrast)) {
        assert.notEqual(ratio, null, `no ${kind} on the page`);
        assert.ok(ratio >= 4.5, `${kind} in the ${theme} theme has a contrast of ${ratio}:1`);
      }
      if (theme === 'dark') await screenshot(driver, 'reading-faults-dark.png');
    }
    await driver.findElement({ css: '.theme-button' }).click();
  });

  test('keyboard focus rings on a Bible tab and its close button are drawn whole', async () => {
    // The ring of the focused element against every box around it that clips what it holds.
    const ring = `
      const element = document.activeElement;
      const style = getComputedStyle(element);
      const width = parseFloat(style.outlineWidth) || 0;
      const spread = width + (parseFloat(style.outlineOffset) || 0);
      const box = element.getBoundingClientRect();
      const outer = { left: box.left - spread, top: box.top - spread, right: box.right + spread, bottom: box.bottom + spread };
      const clipped = [];
      for (let at = element.parentElement; at; at = at.parentElement) {
        const s = getComputedStyle(at);
        if (s.overflowX === 'visible' && s.overflowY === 'visible') continue;
        const r = at.getBoundingClientRect();
        const inner = { left: r.left + at.clientLeft, top: r.top + at.clientTop, right: r.left + at.clientLeft + at.clientWidth, bottom: r.top + at.clientTop + at.clientHeight };
        if (outer.left < inner.left - 0.5 || outer.top < inner.top - 0.5 || outer.right > inner.right + 0.5 || outer.bottom > inner.bottom + 0.5)
          clipped.push(at.className);
      }
      return { label: element.getAttribute('aria-label') ?? element.textContent, visible: element.matches(':focus-visible'), style: style.outlineStyle, width, clipped };`;
    await driver.executeScript(`document.querySelector('.bible-tab.selected .close-tab').focus()`);
    await press_here(driver, Key.SHIFT, TAB);
    const tab = await driver.executeScript(ring);
    await press_here(driver, TAB);
    const close = await driver.executeScript(ring);
    assert.equal(tab.label, 'KJV');
    assert.equal(close.label, 'Close King James Version');
    for (const focused of [tab, close]) {
      assert.equal(focused.visible, true, JSON.stringify(focused));
      assert.notEqual(focused.style, 'none', JSON.stringify(focused));
      assert.ok(focused.width >= 1, JSON.stringify(focused));
      assert.deepEqual(focused.clipped, [], `the ring of ${focused.label} is cut by ${focused.clipped.join(', ')}`);
    }
    await driver.executeScript('document.activeElement.blur()');
  });
});
