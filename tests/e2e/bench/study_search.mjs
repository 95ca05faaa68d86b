// Measures, in the real program under Xvfb on the built-in KJV, Strong's lexicons and Nave's:
// (1) from a verse click to every study pane filled for that verse (commentary, cross
// references, words, topics, dictionary), and (2) from pressing Search to the first page of
// "God" on screen, with the search index already built. Timed inside the page, from the
// click to the first moment the condition holds (checked on every change of the page).
// Usage: xvfb-run node tests/e2e/bench/study_search.mjs [verse clicks] [searches]
import { mkdtempSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { startDriver } from '../driver.mjs';

const clicks = Number(process.argv[2] ?? 30);
const searches = Number(process.argv[3] ?? 15);

function summary(name, values) {
  const sorted = [...values].sort((a, b) => a - b);
  const median = sorted[Math.floor(sorted.length / 2)];
  const mean = values.reduce((a, b) => a + b, 0) / values.length;
  console.log(
    `${name}: median ${median.toFixed(1)} ms, mean ${mean.toFixed(1)} ms, min ${sorted[0].toFixed(1)} ms, max ${sorted.at(-1).toFixed(1)} ms (n=${values.length})`,
  );
}

// Runs the `start` code in the page and answers the milliseconds until the `done` code holds.
// Both are written into the script itself: the page's content security policy allows no
// evaluation of strings from inside the page.
const timed = (driver, start, done, args) =>
  driver.executeAsyncScript(
    `const [args, finish] = arguments;
     let settled = false;
     const observer = new MutationObserver(() => check());
     const holds = () => { ${done} };
     const check = () => {
       if (settled || !holds()) return;
       settled = true;
       observer.disconnect();
       finish(performance.now() - began);
     };
     observer.observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });
     const began = performance.now();
     ${start}
     const poll = () => { check(); if (!settled) setTimeout(poll, 1); };
     poll();`,
    args,
  );

const server = await startDriver({ TAMSEL_DATA_DIR: mkdtempSync(path.join(os.tmpdir(), 'tamsel-bench-study-')) });
const driver = await server.session();
try {
  await driver.manage().setTimeouts({ script: 120000 });
  await driver.wait(
    () => driver.executeScript('return document.documentElement.dataset.ready === "true" && !!document.querySelector(".chapter .verse")'),
    20000,
  );
  for (const kind of ['commentary', 'references', 'words', 'topics', 'dictionary'])
    await driver.executeScript(`window.dispatchEvent(new CustomEvent('study-open', { detail: arguments[0] }))`, kind);
  await new Promise((resolve) => setTimeout(resolve, 2000));

  const study = [];
  for (let step = 0; step < clicks + 2; step += 1) {
    const verse = (step % 20) + 1;
    const ms = await timed(
      driver,
      `document.querySelector('.chapter .verse[data-verse="' + args.verse + '"] .verse-text').click();`,
      `const label = 'Genesis 1:' + args.verse;
       const views = Array.from(document.querySelectorAll('[data-study]'));
       const topics = document.querySelector('section[data-pane="topics"]');
       const words = document.querySelector('section[data-pane="words"] .words-verse');
       return views.length >= 3 && views.every((view) => view.dataset.ready === 'true') &&
         Array.from(topics.querySelectorAll('p')).some((p) => p.textContent.trim() === 'Topics mentioning ' + label) &&
         topics.querySelector('.related-topics button, .related-topics .study-empty') !== null &&
         document.querySelector('section[data-pane="references"] h2').textContent.includes(label) &&
         words !== null && document.querySelector('.chapter .verse.selected')?.dataset.verse === String(args.verse) &&
         words.textContent === document.querySelector('.chapter .verse.selected .verse-text').textContent;`,
      { verse },
    );
    // The first two clicks warm the caches of the page and the native side.
    if (step >= 2) study.push(ms);
  }
  summary('verse click to all study panes filled (KJV)', study);

  await driver.executeScript(`window.dispatchEvent(new CustomEvent('study-open', { detail: 'search' }))`);
  const search_once = (text) =>
    timed(
      driver,
      `const field = document.querySelector('.search-pane input[aria-label="Search query"]');
       field.value = args.text;
       field.dispatchEvent(new Event('input', { bubbles: true }));
       document.querySelector('.search-form button[type="submit"]').click();`,
      `const pane = document.querySelector('.search-pane');
       return pane.dataset.busy === 'false' && /^[\\d,]+ results$/.test(pane.querySelector('.search-status').textContent) &&
         pane.querySelector('.search-hit .hit-text') !== null;`,
      { text },
    );
  console.log(`first search of "God" (builds the index): ${(await search_once('God')).toFixed(1)} ms`);
  const search = [];
  for (let step = 0; step < searches; step += 1) {
    // Another search between keeps each "God" run a fresh run of the pane.
    await search_once('light');
    search.push(await search_once('God'));
  }
  summary('Search pressed to the first page of "God" (index built)', search);
} finally {
  await driver.quit();
  server.stop();
}
