// Measures, in the real program under Xvfb, two paths of the workspace as the page itself
// times them: applying a built-in layout while eight panes are open (data-preset-ms: the
// arrangement built and laid out once), and restoring the saved layout at start
// (data-layout-ms). Prints one summary line per figure.
// Usage: xvfb-run node tests/e2e/bench/workspace.mjs [applications] [launches]
import { fixture_data_folder, start_reading_driver, wait_ready } from '../reading.mjs';
import { Key, press } from '../workspace.mjs';

const applications = Number(process.argv[2] ?? 24);
const launches = Number(process.argv[3] ?? 5);

function summary(name, values) {
  const sorted = [...values].sort((a, b) => a - b);
  const median = sorted[Math.floor(sorted.length / 2)];
  const mean = values.reduce((a, b) => a + b, 0) / values.length;
  console.log(
    `${name}: median ${median.toFixed(2)} ms, mean ${mean.toFixed(2)} ms, min ${sorted[0].toFixed(2)} ms, max ${sorted.at(-1).toFixed(2)} ms (n=${values.length})`,
  );
}

const presets = ['Classic', 'Study desk', 'Parallel', 'Tiled', 'Verse inspector', 'Reading', 'Deep study', 'Lesson preparation', 'Everything'];

async function apply(driver, name) {
  await driver.executeScript(`document.documentElement.removeAttribute('data-preset-ms')`);
  await press(driver, Key.ALT, String(presets.indexOf(name) + 1));
  await driver.wait(() => driver.executeScript(`return document.documentElement.dataset.presetMs !== undefined`), 5000);
  return Number(await driver.executeScript(`return document.documentElement.dataset.presetMs`));
}

const server = await start_reading_driver(fixture_data_folder());
const applied = [];
const restored = [];
try {
  let driver = await server.session();
  await wait_ready(driver);
  const targets = ['Everything', 'Classic', 'Tiled', 'Study desk', 'Parallel', 'Lesson preparation'];
  for (let run = 0; run < applications; run += 1) {
    // Deep study holds seven panes; Search makes eight.
    await apply(driver, 'Deep study');
    await press(driver, 'f');
    const count = await driver.executeScript(`return document.querySelectorAll('.dv-tab').length`);
    if (count !== 8) throw new Error(`expected eight panes, found ${count}`);
    applied.push(await apply(driver, targets[run % targets.length]));
  }
  // The layouts restored at start: eight panes (Deep study and Search), then twelve
  // (Everything).
  const arrangements = [
    [8, async () => (await apply(driver, 'Deep study'), await press(driver, 'f'))],
    [12, () => apply(driver, 'Everything')],
  ];
  for (const [panes, arrange] of arrangements) {
    await arrange();
    await new Promise((resolve) => setTimeout(resolve, 600));
    await driver.quit();
    const figures = [];
    for (let run = 0; run < launches; run += 1) {
      driver = await server.session();
      // The Bible may share its group with Search, behind it: no chapter need be on screen.
      await driver.wait(() => driver.executeScript(`return document.documentElement.dataset.ready === 'true'`), 20000);
      figures.push(Number(await driver.executeScript(`return document.documentElement.dataset.layoutMs`)));
      if (run < launches - 1) await driver.quit();
    }
    restored.push([panes, figures]);
  }
  await driver.quit();
} finally {
  server.stop();
}
summary('applying a built-in layout with eight panes open', applied);
for (const [panes, figures] of restored) summary(`restoring the saved layout (${panes} panes) at start`, figures);
