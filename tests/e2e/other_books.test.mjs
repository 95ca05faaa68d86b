// End-to-end test of the other-books reader in the Library pane: a devotional read by date,
// a harmony's passages side by side from the built-in King James Version, and a map with its
// zoom, each imported through the pane's form from small e-Sword files made here.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { startDriver, until as until_value } from './driver.mjs';
import { click, screenshot, until } from './reading.mjs';
import { press } from './workspace.mjs';
import { open_from_panes_menu, set_field } from './pane_helpers.mjs';
import { png, sqlite_file } from './fixture_files.mjs';

const two = (value) => String(value).padStart(2, '0');
const now = new Date();
const today = { month: now.getMonth() + 1, day: now.getDate() };
const today_text = `${now.getFullYear()}-${two(today.month)}-${two(today.day)}`;
// A day of the year the devotional has no reading for.
const other_day = today.month === 7 && today.day === 4 ? { month: 7, day: 5 } : { month: 7, day: 4 };

// What the reader shows, as the person reads it.
function books_state(driver) {
  return driver.executeScript(`
    const region = document.querySelector('section[aria-label="Other books"]');
    if (!region) return null;
    const text = (element) => element ? element.textContent.trim() : null;
    const book = region.querySelector('.other-books-choices select');
    const picture = region.querySelector('.map-box img');
    const zoom = region.querySelector('input[aria-label="Map zoom"]');
    return {
      books: book ? Array.from(book.options, (option) => option.textContent.trim()) : [],
      book: book ? text(book.selectedOptions[0]) : null,
      entries: Array.from(region.querySelectorAll('select[aria-label="Reading entry"] option'), text),
      entry: text(region.querySelector('select[aria-label="Reading entry"]')?.selectedOptions[0]),
      date: region.querySelector('input[type="date"]')?.value ?? null,
      bible: text(region.querySelector('select[aria-label="Harmony Bible"]')?.selectedOptions[0]),
      lines: Array.from(region.querySelectorAll(':scope > p:not([role])'), text),
      columns: Array.from(region.querySelectorAll('.harmony-columns article'), (article) => ({
        heading: text(article.querySelector('h3')),
        verses: Array.from(article.querySelectorAll('p'), text),
        width: article.getBoundingClientRect().width,
      })),
      zoom: zoom ? { value: zoom.value, min: zoom.min, max: zoom.max, step: zoom.step, shown: text(zoom.nextElementSibling) } : null,
      picture: picture ? { alt: picture.alt, width: picture.getBoundingClientRect().width, box: picture.parentElement.clientWidth, scrolls: picture.parentElement.scrollWidth > picture.parentElement.clientWidth, loaded: picture.naturalWidth } : null,
      details: text(region.querySelector('.map-box ~ div')),
      reading: text(region.querySelector('[aria-label="Reading text"]')),
      status: text(region.querySelector('[role="status"]')),
    };`);
}

const wait_books = (driver, check, what) => until_value(() => books_state(driver), what, 20000, (state) => !!state && check(state));

// The list may still be filling from the catalogue.
const choose = (driver, css, label) =>
  until(
    driver,
    `const select = document.querySelector(arguments[0]);
     const option = select && Array.from(select.options).find((o) => o.textContent.trim() === arguments[1]);
     if (!option) return false;
     select.value = option.value;
     select.dispatchEvent(new Event('change', { bubbles: true }));
     return true;`,
    `the choice ${label}`,
    15000,
    css,
    label,
  );

async function import_file(driver, file, title) {
  const field = await driver.executeScript(`return document.querySelector('input[aria-label="Import source path"]')`);
  await field.clear();
  await field.sendKeys(file);
  await click(driver, 'section[data-pane="library"] form button', 'Import');
  await until(
    driver,
    `return Array.from(document.querySelectorAll('[aria-label="Import results"] p'), (p) => p.textContent.trim()).find((line) => line.startsWith('Imported ' + arguments[0]) || line.startsWith(arguments[1]))`,
    `the import of ${file}`,
    20000,
    title,
    file,
  ).then((line) => assert.equal(line, `Imported ${title}`));
}

// The pane fills the window for its picture, then goes back to its tile.
async function reader_picture(driver, name) {
  await driver.executeScript(`document.querySelector('section[aria-label="Other books"]').scrollIntoView({ block: 'start' })`);
  await driver.executeScript(`document.querySelector('section[data-pane="library"] h2').click()`);
  await press(driver, 'm');
  await driver.executeScript(`document.querySelector('section[aria-label="Other books"]').scrollIntoView({ block: 'start' })`);
  await screenshot(driver, name);
  await press(driver, 'm');
}

describe('other-books reader', { timeout: 180000 }, () => {
  let server;
  let driver;
  const sources = mkdtempSync(path.join(os.tmpdir(), 'tamsel-other-books-'));
  const devotional = path.join(sources, 'Morning Light.devx');
  const harmony = path.join(sources, 'Creation Harmony.harx');
  const map = path.join(sources, 'Garden Lands.mapx');

  before(async () => {
    sqlite_file(
      devotional,
      `CREATE TABLE Details(Title TEXT, Abbreviation TEXT, Description TEXT, Version INT);
       INSERT INTO Details VALUES('Morning Light', 'ML', 'A small devotional', 1);
       CREATE TABLE Devotional(Month INT, Day INT, Devotion TEXT);
       INSERT INTO Devotional VALUES(1, 1, 'A new year begins with thanks.'),
         (${today.month}, ${today.day}, 'Today''s reading: <b>the light</b> was good & <script>no markup</script> stays text.');`,
    );
    sqlite_file(
      harmony,
      `CREATE TABLE Details(Title TEXT, Abbreviation TEXT, Description TEXT, Version INT);
       INSERT INTO Details VALUES('Creation Harmony', 'CH', 'Beginnings side by side', 1);
       CREATE TABLE Sections(ID INT, Title TEXT);
       CREATE TABLE Parts(Section INT, Part INT, Reference TEXT);
       INSERT INTO Sections VALUES(1, 'In the beginning'), (2, 'The Word');
       INSERT INTO Parts VALUES(1, 1, 'Genesis 1:1-2'), (1, 2, 'John 1:1'), (1, 3, 'Tobit 1:1'), (2, 1, 'John 1:14');`,
    );
    // A picture wider than the box: stripes of colour with a dark frame.
    const picture = png(640, 360, (x, y) => (x < 6 || y < 6 || x > 633 || y > 353 ? [40, 40, 40] : [90 + ((x >> 5) % 2) * 80, 160, 120 + ((y >> 5) % 2) * 60]));
    sqlite_file(
      map,
      `CREATE TABLE Details(Title TEXT, Abbreviation TEXT, Description TEXT, Version INT);
       INSERT INTO Details VALUES('Garden Lands', 'GL', 'Maps of the garden', 1);
       CREATE TABLE Graphics(Title TEXT, Details TEXT, Picture BLOB);
       INSERT INTO Graphics VALUES('Eden', 'Four rivers: Pishon, Gihon, Tigris and Euphrates.', x'${picture.toString('hex')}'),
         ('Nod', 'East of Eden.', x'${picture.toString('hex')}');`,
    );
    server = await startDriver();
    driver = await server.session();
    await driver.wait(() => driver.executeScript('return document.documentElement.dataset.ready === "true"'), 20000);
    await open_from_panes_menu(driver, 'Library folders');
    await wait_books(driver, () => true, 'the Library pane did not open');
  });
  after(async () => {
    await driver?.quit();
    server?.stop();
  });

  test('with nothing to read, the reader says how to get something', async () => {
    const state = await books_state(driver);
    assert.deepEqual(state.books, []);
    assert.deepEqual(state.lines, ['Import a book, devotional, harmony or map to read it here.']);
  });

  test('a devotional is read by today’s date, and a day without an entry says so', async () => {
    await import_file(driver, devotional, 'Morning Light');
    const shown = await wait_books(driver, (state) => state.book === 'Morning Light' && state.reading, 'the devotional did not show today’s reading');
    assert.equal(shown.date, today_text);
    assert.equal(shown.reading, 'Today\'s reading: the light was good & no markup stays text.');
    const script_elements = await driver.executeScript(`return document.querySelectorAll('section[aria-label="Other books"] script').length`);
    assert.equal(script_elements, 0, 'stored text is never taken as HTML');
    await reader_picture(driver, 'other-books-devotional.png');

    await set_field(driver, 'section[aria-label="Other books"] input[type="date"]', `${now.getFullYear()}-${two(other_day.month)}-${two(other_day.day)}`);
    const missing = await wait_books(driver, (state) => state.lines.includes('No entry for this date.'), 'no notice for a day without an entry');
    assert.equal(missing.reading, '');
    await click(driver, 'section[aria-label="Other books"] button', 'Today');
    await wait_books(driver, (state) => state.date === today_text && state.reading.startsWith('Today'), 'Today did not bring the reading back');
  });

  test('a harmony shows its passages side by side from the chosen Bible', async () => {
    await import_file(driver, harmony, 'Creation Harmony');
    await choose(driver, 'section[aria-label="Other books"] .other-books-choices select', 'Creation Harmony');
    const shown = await wait_books(driver, (state) => state.book === 'Creation Harmony' && state.columns.length === 3, 'the harmony’s columns did not show');
    assert.deepEqual(shown.entries, ['1 · In the beginning', '2 · The Word']);
    assert.equal(shown.bible, 'King James Version');
    assert.deepEqual(
      shown.columns.map((column) => column.heading),
      ['Genesis 1:1-2', 'John 1:1', 'Tobit 1:1'],
    );
    assert.equal(shown.columns[0].verses.length, 2);
    assert.match(shown.columns[0].verses[0], /In the beginning God created the heaven and the earth/);
    assert.match(shown.columns[1].verses[0], /In the beginning was the Word/);
    assert.deepEqual(shown.columns[2].verses, ['This passage is missing from the selected Bible.']);
    for (const column of shown.columns) assert.ok(column.width >= 14 * 16 - 1, `a column is at least 14rem wide: ${column.width}`);
    await reader_picture(driver, 'other-books-harmony.png');

    await choose(driver, 'select[aria-label="Reading entry"]', '2 · The Word');
    const next = await wait_books(driver, (state) => state.columns.length === 1, 'the second section did not show');
    assert.equal(next.columns[0].heading, 'John 1:14');
    assert.match(next.columns[0].verses[0], /the Word was made flesh/);
  });

  test('a map shows its picture, zooms from 25 to 300 % and resets for another entry', async () => {
    await import_file(driver, map, 'Garden Lands');
    await choose(driver, 'section[aria-label="Other books"] .other-books-choices select', 'Garden Lands');
    const shown = await wait_books(driver, (state) => state.book === 'Garden Lands' && state.picture?.loaded > 0, 'the map did not show');
    assert.deepEqual(shown.entries, ['1 · Eden', '2 · Nod']);
    assert.deepEqual(shown.zoom, { value: '100', min: '25', max: '300', step: '25', shown: '100%' });
    assert.equal(shown.picture.alt, 'Eden');
    assert.ok(Math.abs(shown.picture.width - shown.picture.box) <= 1, `100 % fills the box: ${JSON.stringify(shown.picture)}`);
    assert.equal(shown.details, 'Four rivers: Pishon, Gihon, Tigris and Euphrates.');
    assert.ok(shown.lines.includes('Place names printed on the map can be read by zooming in.'));

    await set_field(driver, 'input[aria-label="Map zoom"]', '300');
    const zoomed = await wait_books(driver, (state) => state.zoom.shown === '300%' && state.picture.scrolls, 'the zoom did not widen the map');
    assert.ok(Math.abs(zoomed.picture.width - 3 * zoomed.picture.box) <= 2, `300 % of the box: ${JSON.stringify(zoomed.picture)}`);
    await reader_picture(driver, 'other-books-map-zoomed.png');

    await choose(driver, 'select[aria-label="Reading entry"]', '2 · Nod');
    const reset = await wait_books(driver, (state) => state.picture?.alt === 'Nod', 'the second map did not show');
    assert.equal(reset.zoom.shown, '100%');
    assert.equal(reset.status, '');
  });
});
