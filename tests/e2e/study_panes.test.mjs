// End-to-end tests of the study panes in the real orvelle-tamsel on the built-in KJV, Strong's
// lexicons and Nave's topics: one verse click refreshes every study pane through one
// study_batch, and a pinned Strong's number opens its entry and a word study whose counts are
// those the engine gives.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, mkdtempSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { binary, startDriver } from './driver.mjs';
import { artifacts, click, wait_for } from './reading.mjs';

const kjv = path.join(path.dirname(binary), 'built-in-books', 'bibles', 'kjv.bible');
const invoke = (driver, name, args) =>
  driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     window.__TAMSEL__.invoke(arguments[0], arguments[1]).then(
       (value) => done({ ok: true, value }), (error) => done({ ok: false, error: String(error) }));`,
    name,
    args,
  );

const panes = ['commentary', 'references', 'words', 'topics', 'dictionary'];

// What the study panes show.
const study_state = (driver) =>
  driver.executeScript(`
    const text = (element) => element ? element.textContent.trim().replace(/\\s+/g, ' ') : null;
    const pane = (kind) => document.querySelector('section[data-pane="' + kind + '"]');
    const topics = pane('topics');
    return {
      batches: performance.getEntriesByName('study_batch').length,
      ready: Array.from(document.querySelectorAll('[data-study]'), (view) => view.dataset.ready === 'true').every(Boolean),
      commentary: text(pane('commentary')?.querySelector('.study-hint, .study-empty, .commentary-entry')),
      references: text(pane('references')?.querySelector('h2')),
      references_empty: text(pane('references')?.querySelector('.study-empty')),
      words: Array.from(pane('words')?.querySelectorAll('.tagged-words button') ?? [], text),
      topics_heading: text(Array.from(topics?.querySelectorAll('p') ?? []).find((p) => p.textContent.startsWith('Topics mentioning'))),
      topics: Array.from(topics?.querySelectorAll('.related-topics button') ?? [], text),
      pinned: text(pane('dictionary')?.querySelector('.pinned-strong h2')),
      entry: text(pane('dictionary')?.querySelector('.pinned-entry')),
    };`);

async function wait_study(driver, check, message) {
  let last;
  try {
    await driver.wait(async () => check((last = await study_state(driver))), 30000);
  } catch {
    throw new Error(`${message}: ${JSON.stringify(last)}`);
  }
  return last;
}

const screenshot = async (driver, name) => {
  mkdirSync(artifacts, { recursive: true });
  writeFileSync(path.join(artifacts, name), await driver.takeScreenshot(), 'base64');
};

describe('study panes', { timeout: 240000, skip: existsSync(kjv) ? false : 'the built-in books are not built' }, () => {
  let driver;
  let server;

  before(async () => {
    server = await startDriver({ TAMSEL_DATA_DIR: mkdtempSync(path.join(os.tmpdir(), 'tamsel-study-panes-')) });
    driver = await server.session();
    await driver.wait(
      () => driver.executeScript('return document.documentElement.dataset.ready === "true" && !!document.querySelector(".chapter .verse")'),
      20000,
    );
    await driver.manage().setTimeouts({ script: 60000 });
    for (const kind of panes)
      await driver.executeScript(`window.dispatchEvent(new CustomEvent('study-open', { detail: arguments[0] }))`, kind);
    await wait_study(driver, (state) => state.ready && state.topics_heading !== null, 'the study panes did not open');
  });
  after(async () => {
    await driver?.quit();
    server?.stop();
  });

  test('a verse click fills every study pane from one study_batch', async () => {
    const before_click = await study_state(driver);
    await click(driver, '.chapter .verse[data-verse="1"] .verse-text');
    const state = await wait_study(
      driver,
      (state) => state.ready && state.topics_heading === 'Topics mentioning Genesis 1:1' && state.topics.length > 0 && state.words.length > 0,
      'the study panes did not follow the verse',
    );
    // Let any stray request of the same change land before counting.
    await new Promise((resolve) => setTimeout(resolve, 500));
    assert.equal((await study_state(driver)).batches, before_click.batches + 1);
    assert.equal(state.references, 'Cross references · Genesis 1:1');
    assert.equal(state.references_empty, 'No cross references cover this verse.');
    // No commentary is installed and none is built in, so none can be hidden either.
    assert.equal(state.commentary, 'No commentary is installed.');
    assert.deepEqual(state.words.slice(0, 3), ['beginning · H7225', 'God · H430', 'created · H1254']);
    // A click on a verse, beside its tagged words, pins no number.
    assert.equal(state.pinned, null);

    // The topics are those the engine gives for the verse.
    const answer = await invoke(driver, 'study_batch', {
      requests: [{ action: 'related-topics', key: await driver.executeScript(`return document.querySelector('section[data-pane="topics"] select').value`), reference: { book: 'GEN', chapter: 1, verse: 1, part: '' }, query: '' }],
    });
    assert.equal(answer.ok, true, answer.error);
    assert.deepEqual(state.topics, answer.value[0].value);

    // A second verse is one more batch.
    await click(driver, '.chapter .verse[data-verse="2"] .verse-text');
    await wait_study(driver, (state) => state.ready && state.topics_heading === 'Topics mentioning Genesis 1:2', 'verse 2 did not show');
    await new Promise((resolve) => setTimeout(resolve, 500));
    assert.equal((await study_state(driver)).batches, before_click.batches + 2);
  });

  test('a pinned Strong’s word opens its entry and a word study matching the engine', async () => {
    await click(driver, '.chapter .verse[data-verse="1"] .verse-text');
    await wait_study(driver, (state) => state.words.includes('God · H430'), 'the words did not show Genesis 1:1');
    await click(driver, 'section[data-pane="words"] .tagged-words button', 'God · H430');
    const pinned = await wait_study(driver, (state) => state.pinned === 'H430 · Hebrew' && state.entry, 'H430 was not pinned');
    assert.match(pinned.entry, /God/);

    await click(driver, 'section[data-pane="dictionary"] .word-actions button', 'Word study');
    await driver.wait(() => driver.executeScript(`return !!document.querySelector('section[data-pane="dictionary"] .word-study-bible')`), 60000);
    const shown = await driver.executeScript(`
      const bible = document.querySelector('section[data-pane="dictionary"] .word-study-bible');
      return {
        forms: Object.fromEntries(Array.from(bible.querySelectorAll('.word-count'), (item) => [item.dataset.form, Number(item.dataset.count)])),
        verses: bible.querySelector('.verse-count').textContent,
        buttons: bible.querySelectorAll('.occurrences button').length,
        pages: bible.querySelector('.occurrence-pages span')?.textContent,
      };`);
    const engine = await invoke(driver, 'study_query', { action: 'words', key: await driver.executeScript('return document.querySelector(\'section[data-pane="dictionary"] .word-study-bible\').dataset.key'), reference: { book: 'GEN', chapter: 1, verse: 1, part: '' }, query: 'H430' });
    assert.equal(engine.ok, true, engine.error);
    const bible = engine.value.bibles[0];
    assert.deepEqual(shown.forms, bible.forms);
    assert.equal(shown.verses, `${bible.references.length} verses`);
    assert.equal(shown.buttons, 100);
    assert.equal(shown.pages, `Page 1 of ${Math.ceil(bible.references.length / 100)}`);
    assert.ok(bible.forms.God > 2000);
    await screenshot(driver, 'study-panes-word-study.png');

    // A reference of the word study opens at its verse.
    const first = await driver.executeScript(`return document.querySelector('section[data-pane="dictionary"] .occurrences button').textContent`);
    await click(driver, 'section[data-pane="dictionary"] .occurrences button', first);
    await wait_for(driver, (state) => state.caption === first.replace(/:\d+$/, '') && state.selected.includes(Number(first.split(':')[1])), `${first} did not open`);

    // Pinning another number clears the result.
    await click(driver, '.chapter .verse.selected .verse-text');
    await driver.executeScript(`window.dispatchEvent(new CustomEvent('study-open', { detail: 'words' }))`);
    await wait_study(driver, (state) => state.words.length > 0, 'no words');
    const other = await driver.executeScript(`return Array.from(document.querySelectorAll('section[data-pane="words"] .tagged-words button'), (b) => b.textContent.trim()).find((t) => !t.endsWith('H430'))`);
    await click(driver, 'section[data-pane="words"] .tagged-words button', other);
    await wait_study(driver, (state) => state.pinned?.startsWith(other.split(' · ')[1]), 'the other number was not pinned');
    assert.equal(await driver.executeScript(`return document.querySelectorAll('section[data-pane="dictionary"] .word-study-bible').length`), 0);
  });

  test('the verse inspector stacks its sections and follows the verse in the same batch', async () => {
    await driver.executeScript(`window.dispatchEvent(new CustomEvent('study-open', { detail: 'inspector' }))`);
    const inspector = () =>
      driver.executeScript(`
        const stack = document.querySelector('section[data-pane="inspector"] .companion-stack');
        if (!stack) return null;
        return {
          heading: stack.querySelector('h2').textContent,
          sections: Array.from(stack.querySelectorAll(':scope > details > summary'), (s) => s.textContent),
          compared: stack.querySelectorAll('[data-study="comparison"] article.compared').length,
          library: stack.querySelector('.library-mentions').textContent.trim(),
          ready: Array.from(document.querySelectorAll('[data-study]'), (v) => v.dataset.ready === 'true').every(Boolean),
        };`);
    await driver.wait(async () => (await inspector())?.ready, 20000);
    const before_click = await study_state(driver);
    await click(driver, '.chapter .verse[data-verse="5"] .verse-text');
    let state;
    await driver.wait(async () => (state = await inspector())?.heading.endsWith(':5') && state.ready && state.compared === 1, 20000);
    await new Promise((resolve) => setTimeout(resolve, 500));
    assert.equal((await study_state(driver)).batches, before_click.batches + 1);
    assert.deepEqual(state.sections, ['Across your Bibles', 'Commentary', 'Words and meanings', 'Cross references', 'Topics', 'Your notes', 'Mentioned in your library']);
    assert.equal(state.library, 'No indexed documents cite this verse.');
    await screenshot(driver, 'study-verse-inspector.png');
  });
});
