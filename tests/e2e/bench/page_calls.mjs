// Measures, in the real program under Xvfb on the built-in KJV, the page's own calls through
// the bridge, from the page's invoke() to its reply resolving (performance.now() around the
// promise, inside the page): the searches of bench/search's search_bench as the search pane
// sends them (search_module with a progress channel and a first page of 200 hits, the index
// built before), the word study of H430 as the Words pane asks for it (study_query "words",
// the first call building the word index), and a trivial command's round trip (screen_width)
// as the floor of any call. The engine's own figures for the same work are search_bench's
// search_kjv rows and study_bench's word-study rows; run them in the same session to compare.
//
// A view driven by WebDriver keeps compositing (app/shell/gtk_web_view.cpp), where the program
// on a machine without a graphics device paints without it; under Xvfb the compositor then
// renders every frame in software on many threads, and a reply that lands behind a frame
// waits 10-20 ms for it, on half the calls or more. So that the figures are those of the
// program as it runs here, the bench turns compositing off as the program does (a machine
// with a render node keeps it; TAMSEL_BENCH_COMPOSITING=1 keeps it anyway, to compare). The
// load of the machine is printed with the figures.
// Usage: xvfb-run node tests/e2e/bench/page_calls.mjs [runs]
import { existsSync, mkdtempSync, readdirSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { startDriver } from '../driver.mjs';

const runs = Number(process.argv[2] ?? 25);

function summary(name, values, total, length) {
  const sorted = [...values].sort((a, b) => a - b);
  const median = sorted[Math.floor(sorted.length / 2)];
  console.log(
    `${name}: mean ${(total / values.length).toFixed(2)} ms, median ${median.toFixed(0)} ms, min ${sorted[0].toFixed(0)} ms, max ${sorted.at(-1).toFixed(0)} ms (n=${values.length}), reply ${(length / 1024).toFixed(1)} KiB`,
  );
}

// Calls `cmd` `count` times in a row from the page and answers each call's milliseconds, the
// whole run's (the page's clock counts whole milliseconds, so the run's mean is the finer
// figure), the last reply and its length as JSON text. A search gets a fresh progress
// channel per call, as the pane's does.
const calls = (driver, cmd, args, count) =>
  driver.executeAsyncScript(
    `const [cmd, args, count, done] = arguments;
     const bridge = window.__TAMSEL__;
     (async () => {
       const times = [];
       const start = performance.now();
       let reply = null;
       for (let run = 0; run < count; run += 1) {
         const progress = cmd === 'search_module' ? new bridge.Channel(() => {}) : null;
         const sent = progress ? { ...args, progress } : args;
         const began = performance.now();
         try {
           reply = await bridge.invoke(cmd, sent);
         } catch (error) {
           done({ error: String(error) });
           return;
         } finally {
           progress?.close();
         }
         times.push(performance.now() - began);
       }
       done({ times, total: performance.now() - start, reply, length: JSON.stringify(reply).length });
     })();`,
    cmd,
    args,
    count,
  );

async function measure(driver, name, cmd, args, count = runs) {
  const result = await calls(driver, cmd, args, count);
  if (result.error) throw new Error(`${name}: ${result.error}`);
  summary(name, result.times, result.total, result.length);
  return result.reply;
}

const searches = [
  ['rare', 'Melchisedec', 'all'],
  ['god', 'God', 'all'],
  ['the', 'the', 'all'],
  ['phrase', 'only begotten', 'phrase'],
  ['wildcard', 'lov*', 'all'],
  ['strong', 'H430', 'all'],
];
const genesis = { book: 'GEN', chapter: 1, verse: 1, part: '' };

const renders =
  process.env.TAMSEL_BENCH_COMPOSITING === '1' ||
  (existsSync('/dev/dri') && readdirSync('/dev/dri').some((name) => name.startsWith('renderD')));
const load = () => os.loadavg().map((figure) => figure.toFixed(2)).join(' ');
console.log(`compositing ${renders ? 'on' : 'off'}; load ${load()}`);
const server = await startDriver({
  TAMSEL_DATA_DIR: mkdtempSync(path.join(os.tmpdir(), 'tamsel-bench-calls-')),
  ...(renders ? {} : { WEBKIT_DISABLE_COMPOSITING_MODE: '1' }),
});
const driver = await server.session();
try {
  await driver.manage().setTimeouts({ script: 300000 });
  await driver.wait(
    () => driver.executeScript('return document.documentElement.dataset.ready === "true" && !!document.querySelector(".chapter .verse")'),
    20000,
  );
  const catalog = await driver.executeAsyncScript(
    `const done = arguments[0];
     window.__TAMSEL__.invoke('module_catalog', {}).then(done, (error) => done({ error: String(error) }));`,
  );
  const kjv = JSON.stringify(catalog).match(/"key":"([^"]*kjv\.bible)"/)?.[1];
  if (!kjv) throw new Error(`no built-in KJV in the catalogue: ${JSON.stringify(catalog).slice(0, 300)}`);

  await measure(driver, 'screen_width round trip', 'screen_width', {});
  const query = (text, kind) => ({
    key: kjv,
    query: { text, kind, excluded: '', exact_accents: false, range: 'Whole Bible', current: genesis, offset: 0, limit: 200 },
  });
  await measure(driver, 'first search_module of "God" (builds the index)', 'search_module', query('God', 'all'), 1);
  for (const [name, text, kind] of searches) {
    const reply = await measure(driver, `search_module ${name} ("${text}")`, 'search_module', query(text, kind));
    console.log(`  ${reply.total} matches, ${reply.hits.length} hits on the page`);
  }

  const study = { action: 'words', key: kjv, reference: genesis, query: 'H430' };
  await measure(driver, 'first study_query words H430 (builds the word index)', 'study_query', study, 1);
  await measure(driver, 'later study_query words H430', 'study_query', study);
  console.log(`load ${load()}`);
} finally {
  await driver.quit();
  server.stop();
}
