// Measures, in the real program under Xvfb, the page root's data-first-chapter-ms (process
// start to the first chapter on screen) over fresh launches, and chapter switches through
// reference links (from the click to the new chapter in the page). Prints one summary line
// per figure. Usage: xvfb-run node tests/e2e/bench/first_chapter.mjs [launches] [switches]
//
// The attribute is the page's own clock, and under WebDriver the automation delays that
// clock: it reads 1.8–3.4 s where the step trace shows the chapter on screen at about 1.1 s.
// Its figure here only compares runs of this script; start-up is measured without the driver
// by bench/app's shell_start_bench, beside a bare web page.
import { fixture_data_folder, start_reading_driver, wait_ready } from '../reading.mjs';

const launches = Number(process.argv[2] ?? 5);
const switches = Number(process.argv[3] ?? 20);

function summary(name, values) {
  const sorted = [...values].sort((a, b) => a - b);
  const median = sorted[Math.floor(sorted.length / 2)];
  const mean = values.reduce((a, b) => a + b, 0) / values.length;
  console.log(
    `${name}: median ${median.toFixed(1)} ms, mean ${mean.toFixed(1)} ms, min ${sorted[0].toFixed(1)} ms, max ${sorted.at(-1).toFixed(1)} ms (n=${values.length})`,
  );
}

const data = fixture_data_folder();
// The built-in books are hidden so that the fixture Bible, whose notes link between
// chapters, is the one that opens.
const server = await start_reading_driver(data);
const first = [];
const switched = [];
try {
  for (let run = 0; run < launches; run += 1) {
    const driver = await server.session();
    await wait_ready(driver);
    await driver.wait(() => driver.executeScript('return !!document.documentElement.dataset.firstChapterMs'), 10000);
    first.push(Number(await driver.executeScript('return document.documentElement.dataset.firstChapterMs')));
    if (run === launches - 1) {
      // Genesis 1:1's footnote links to John 1:1; from there John 1:14 and John 3:16 link to
      // each other.
      await driver.executeScript(`document.querySelector('.note-marker').click()`);
      await driver.executeScript(`document.querySelector('.note-card .markup-ref').click()`);
      await driver.wait(() => driver.executeScript(`return document.querySelector('.caption span').textContent === 'John 1'`), 5000);
      for (let step = 0; step < switches; step += 1) {
        const target = step % 2 === 0 ? 'John 3:16' : 'John 1:14';
        const ms = await driver.executeAsyncScript(
          `const [target, done] = arguments;
           const find = () => Array.from(document.querySelectorAll('.chapter .markup-ref')).find((e) => e.textContent === target);
           const wait_link = () => find() ? Promise.resolve() : new Promise((r) => requestAnimationFrame(() => wait_link().then(r)));
           wait_link().then(() => {
             const caption = document.querySelector('.caption span').textContent;
             const start = performance.now();
             find().click();
             const check = () => {
               const region = document.querySelector('.chapter');
               if (document.querySelector('.caption span').textContent !== caption && region.getAttribute('aria-busy') === 'false' && region.querySelector('.verse.selected'))
                 done(performance.now() - start);
               else requestAnimationFrame(check);
             };
             requestAnimationFrame(check);
           });`,
          target,
        );
        switched.push(ms);
      }
    }
    await driver.quit();
  }
} finally {
  server.stop();
}
summary('data-first-chapter-ms from process start', first);
summary('chapter switch through a reference link, click to shown chapter', switched);
