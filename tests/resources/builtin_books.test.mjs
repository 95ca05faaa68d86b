// The built-in books as a new user meets them: the real orvelle-tamsel, started with a fresh
// home under Xvfb and driven through WebKitWebDriver, finds them in its own folder and serves
// them through its commands; hiding one is kept in the settings across a restart.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';

import { realpathSync } from 'node:fs';
import { dirname, join } from 'node:path';

import { binary, startDriver } from '../e2e/driver.mjs';

// The built-in books lie beside the real executable: build/app in the build tree, the
// program folder when installed (TAMSEL_BINARY may be the /usr/bin link to it).
const builtInFolder = join(dirname(realpathSync(binary)), 'built-in-books') + '/';

// Calls a command from the page and settles with {value} or {error}.
const invoke = (driver, name, args = {}) =>
  driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     __TAMSEL__.invoke(arguments[0], arguments[1]).then(
       (value) => done({ value }), (error) => done({ error: String(error) }));`,
    name,
    args,
  );

async function answer(driver, name, args) {
  const result = await invoke(driver, name, args);
  assert.equal(result.error, undefined, `${name}: ${result.error}`);
  return result.value;
}

const plain = (markup) => markup.replace(/<[^>]*>/g, '');

describe('the built-in books on a first start', { timeout: 180000 }, () => {
  let server;
  let driver;

  before(async () => {
    server = await startDriver();
    driver = await server.session();
  });
  after(async () => {
    await driver?.quit();
    server?.stop();
  });

  test('are listed as built-in books and as modules', async () => {
    const catalogue = await answer(driver, 'module_catalog');
    assert.deepEqual(catalogue.refused, []);
    assert.deepEqual(
      catalogue.built_in.map((book) => [book.id, book.title, book.hidden]).sort(),
      [
        ['kjv', 'King James Version', false],
        ['nave', "Nave's Topical Bible", false],
        ['strongs-real-hebrew', 'Strongs Real Hebrew', false],
        ['strongsgreek', "Strong's Greek Dictionary of Bible Words", false],
      ],
    );
    const kinds = catalogue.modules.map((module) => [module.metadata.id, module.metadata.kind]).sort();
    assert.deepEqual(kinds, [
      ['kjv', 'bible'],
      ['nave', 'dictionary'],
      ['strongs-real-hebrew', 'lexicon'],
      ['strongsgreek', 'lexicon'],
    ]);
    for (const module of catalogue.modules) assert.ok(module.key.startsWith(builtInFolder), module.key);
  });

  test('read the KJV and answer Strong\u2019s numbers', async () => {
    const catalogue = await answer(driver, 'module_catalog');
    const kjv = catalogue.modules.find((module) => module.metadata.id === 'kjv').key;
    const john = await answer(driver, 'read_chapter', { key: kjv, book: 'JHN', chapter: 3 });
    const verse = john.find((row) => row.reference.verse === 16);
    assert.match(plain(verse.markup), /For God so loved the world, that he gave his only begotten Son/);
    const genesis = await answer(driver, 'read_chapter', { key: kjv, book: 'GEN', chapter: 1 });
    assert.equal(plain(genesis[0].markup).trim(), 'In the beginning God created the heaven and the earth.');

    const hebrew = await answer(driver, 'strong_entry', { number: 'H7225' });
    assert.ok(hebrew.startsWith('<h>Strongs Real Hebrew</h>'), hebrew);
    assert.match(hebrew, /ראשׁית/);
    const greek = await answer(driver, 'strong_entry', { number: 'G3056' });
    assert.match(greek, /λόγος/);
  });

  test('stay hidden across a restart once hidden, and come back when shown', async () => {
    assert.equal(await answer(driver, 'set_builtin_visibility', { id: 'strongs-real-hebrew', visible: false }), null);
    await driver.quit();
    driver = await server.session();

    const catalogue = await answer(driver, 'module_catalog');
    const hebrew = catalogue.built_in.find((book) => book.id === 'strongs-real-hebrew');
    assert.equal(hebrew.hidden, true);
    assert.ok(!catalogue.modules.some((module) => module.metadata.id === 'strongs-real-hebrew'));
    assert.equal(
      await answer(driver, 'strong_entry', { number: 'H7225' }),
      'Strong\u2019s Hebrew lexicon supplies word meanings. Show it again in Library \u2192 Built-in books if hidden. No entry H7225 is available.',
    );

    assert.equal(await answer(driver, 'set_builtin_visibility', { id: 'strongs-real-hebrew', visible: true }), null);
    assert.ok((await answer(driver, 'strong_entry', { number: 'H7225' })).startsWith('<h>Strongs Real Hebrew</h>'));
  });
});
