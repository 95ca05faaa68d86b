// End-to-end check of readable text in the real window: axe-core's contrast rule, run inside
// the page, over every built-in layout, the dialogs, a highlighted chapter and a page of
// search results, in the light and the dark theme. The other rules of axe-core are written
// to tests/artifacts/e2e/axe-other-rules.json for reading, not asserted here.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';

import { startDriver } from './driver.mjs';
import { artifacts, click, screenshot, wait_ready } from './reading.mjs';
import { Key, press } from './workspace.mjs';
import { presets, until, use_preset } from './window.mjs';

const require = createRequire(new URL('../../frontend/package.json', import.meta.url));
// The page's content security policy refuses a script element, so axe-core's source is run
// through the driver.
const axe_source = readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8');

// Runs axe-core over the page; `rules` null runs every rule. Each violation comes back as its
// rule and, per element, the selector and axe's summary (the colours and the ratio).
async function axe(driver, rules) {
  const loaded = await driver.executeScript('return typeof window.axe === "object"');
  if (!loaded) await driver.executeScript(`${axe_source}\n;return true;`);
  const reply = await driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     const options = arguments[0] ? { runOnly: { type: 'rule', values: arguments[0] } } : {};
     window.axe.run(document, options).then(
       (result) => done({ violations: result.violations.map((v) => ({ id: v.id, help: v.help, nodes: v.nodes.map((n) => ({ target: n.target.join(' '), summary: n.failureSummary })) })) }),
       (error) => done({ error: String(error) }));`,
    rules,
  );
  if (reply.error) throw new Error(reply.error);
  return reply.violations;
}

const contrast = (driver) => axe(driver, ['color-contrast']);

async function set_theme(driver, theme) {
  if ((await driver.executeScript('return document.documentElement.dataset.theme')) !== theme) await press(driver, 'l');
  await until(driver, `return document.documentElement.dataset.theme === arguments[0]`, `the ${theme} theme`, 5000, theme);
}

// axe-core leaves out inline text that wraps over lines, as a highlighted verse does: every
// text inside a highlighted verse is measured here against the highlight.
const weak_highlighted_text = (driver) =>
  driver.executeScript(`
    const rgb = (text) => text.match(/[\\d.]+/g).slice(0, 3).map(Number);
    const lum = ([r, g, b]) => [r, g, b].map((v) => { v /= 255; return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4; }).reduce((sum, v, i) => sum + v * [0.2126, 0.7152, 0.0722][i], 0);
    const ratio = (a, b) => { const [x, y] = [lum(a), lum(b)].sort((p, q) => q - p); return (x + 0.05) / (y + 0.05); };
    const weak = [];
    for (const verse of document.querySelectorAll('.chapter .verse[style*="background-color"]')) {
      const back = rgb(getComputedStyle(verse).backgroundColor);
      for (const element of [verse, ...verse.querySelectorAll('*')]) {
        if (![...element.childNodes].some((node) => node.nodeType === 3 && node.textContent.trim())) continue;
        const value = ratio(rgb(getComputedStyle(element).color), back);
        if (value < 4.5) weak.push(element.className + ' "' + element.textContent.trim().slice(0, 20) + '": ' + value.toFixed(2));
      }
    }
    return weak;`);

const describe_failures = (found) =>
  found.flatMap((violation) => violation.nodes.map((node) => `${node.target}: ${node.summary.replace(/\s+/g, ' ')}`)).join('\n');

describe('readable text in both themes', { timeout: 600000 }, () => {
  let server;
  let driver;
  const others = {};

  before(async () => {
    server = await startDriver();
    driver = await server.session();
    await wait_ready(driver);
  });
  after(async () => {
    mkdirSync(artifacts, { recursive: true });
    writeFileSync(path.join(artifacts, 'axe-other-rules.json'), JSON.stringify(others, null, 2));
    await driver?.quit();
    server?.stop();
  });

  for (const theme of ['light', 'dark']) {
    test(`every built-in layout reads at 4.5:1 in the ${theme} theme`, async () => {
      await set_theme(driver, theme);
      const failures = [];
      for (const name of presets) {
        await use_preset(driver, name);
        await new Promise((resolve) => setTimeout(resolve, 500));
        const found = await contrast(driver);
        if (found.length > 0) failures.push(`${name}:\n${describe_failures(found)}`);
      }
      others[`${theme} Everything`] = (await axe(driver, null)).filter((violation) => violation.id !== 'color-contrast');
      await use_preset(driver, 'Classic');
      assert.equal(failures.join('\n\n'), '');
    });

    test(`the dialogs read at 4.5:1 in the ${theme} theme`, async () => {
      await set_theme(driver, theme);
      const failures = [];
      const check = async (what) => {
        const found = await contrast(driver);
        if (found.length > 0) failures.push(`${what}:\n${describe_failures(found)}`);
        others[`${theme} ${what}`] = (await axe(driver, null)).filter((violation) => violation.id !== 'color-contrast');
      };
      for (const [what, keys] of [
        ['Command palette', [Key.CONTROL, Key.SHIFT, 'p']],
        ['Named layouts', [Key.CONTROL, 's']],
        ['Keyboard shortcuts', [Key.SHIFT, '?']],
      ]) {
        await press(driver, ...keys);
        await until(driver, `return document.querySelector('dialog.workspace-dialog[open]')?.textContent.includes(arguments[0])`, what, 5000, what);
        await check(what);
        await driver.executeScript(`document.querySelector('button[aria-label="Close workspace dialog"]').click()`);
        await until(driver, `return !document.querySelector('dialog[open]')`, `${what} closed`);
      }

      await driver.executeScript(`window.dispatchEvent(new CustomEvent('open-book-downloads'))`);
      await until(driver, `return !!document.querySelector('dialog[open]')`, 'the book downloads dialog');
      await new Promise((resolve) => setTimeout(resolve, 1000));
      await check('Book downloads');
      await screenshot(driver, `contrast-${theme}-book-downloads.png`);
      await driver.executeScript(`document.querySelector('dialog[open]').close()`);
      await until(driver, `return !document.querySelector('dialog[open]')`, 'the book downloads dialog closed');

      await click(driver, 'button[aria-label="Copy, print or export"]');
      await until(driver, `return !!document.querySelector('.passage-output')`, 'the passage output panel');
      await check('Passage output');
      await click(driver, '.passage-output button', 'Print or save passage');
      await until(driver, `return !!document.querySelector('#output-document')`, 'the output overlay');
      await new Promise((resolve) => setTimeout(resolve, 500));
      await check('Output overlay');
      await screenshot(driver, `contrast-${theme}-output.png`);
      await click(driver, 'button', 'Close output');
      await until(driver, `return !document.querySelector('#output-document')`, 'the output overlay closed');
      await click(driver, 'button[aria-label="Copy, print or export"][aria-expanded="true"]');
      await until(driver, `return !document.querySelector('.passage-output')`, 'the passage output panel closed');
      assert.equal(failures.join('\n\n'), '');
    });

    test(`a highlighted chapter and a page of search results read at 4.5:1 in the ${theme} theme`, async () => {
      await set_theme(driver, theme);
      await click(driver, '.chapter .verse[data-verse="3"]');
      await click(driver, '.personal-actions button', 'Highlight verse');
      await until(driver, `return !!document.querySelector('.chapter .verse[data-verse="3"][style*="background"]')`, 'the highlighted verse');
      const highlighted = await contrast(driver);
      const weak_in_highlight = await weak_highlighted_text(driver);
      await screenshot(driver, `contrast-${theme}-highlighted.png`);

      await driver.executeScript(`window.dispatchEvent(new CustomEvent('study-open', { detail: 'search' }))`);
      await driver.executeScript(`
        const field = document.querySelector('.search-pane input[aria-label="Search query"]');
        field.value = 'light';
        field.dispatchEvent(new Event('input', { bubbles: true }));
        document.querySelector('.search-form button[type="submit"]').click();`);
      await until(driver, `return /results$/.test(document.querySelector('.search-pane .search-status')?.textContent.trim() ?? '') && !!document.querySelector('.search-hit mark')`, 'the search results', 120000);
      const searched = await contrast(driver);
      await screenshot(driver, `contrast-${theme}-search.png`);
      others[`${theme} search results`] = (await axe(driver, null)).filter((violation) => violation.id !== 'color-contrast');
      assert.equal(describe_failures(highlighted), '', 'the highlighted chapter');
      assert.deepEqual(weak_in_highlight, [], 'the text of the highlighted verse');
      assert.equal(describe_failures(searched), '', 'the search results');
    });
  }
});
