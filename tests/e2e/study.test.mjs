// End-to-end tests of the study commands: the real orvelle-tamsel under Xvfb, called through
// the page's bridge on the built-in books (the KJV with Strong's numbers, the lexicons and
// Nave's topics).
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { binary, startDriver } from './driver.mjs';

const builtin = path.join(path.dirname(binary), 'built-in-books');
const kjv = path.join(builtin, 'bibles', 'kjv.bible');
const nave = path.join(builtin, 'dictionaries', 'nave.dictionary');
const invoke = (driver, name, args) =>
  driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     window.__TAMSEL__.invoke(arguments[0], arguments[1]).then(
       (value) => done({ ok: true, value }), (error) => done({ ok: false, error: String(error) }));`,
    name,
    args,
  );
const request = (action, key, query = '', reference = { book: 'JHN', chapter: 3, verse: 16, part: '' }) => ({
  action,
  key,
  reference,
  query,
});

describe('study commands', { timeout: 180000, skip: existsSync(kjv) ? false : 'the built-in books are not built' }, () => {
  let driver;
  let server;

  before(async () => {
    server = await startDriver({ TAMSEL_DATA_DIR: mkdtempSync(path.join(os.tmpdir(), 'tamsel-study-')) });
    driver = await server.session();
    await driver.wait(
      () => driver.executeScript('return document.documentElement.dataset.ready === "true"'),
      20000,
    );
    await driver.manage().setTimeouts({ script: 60000 });
  });
  after(async () => {
    await driver?.quit();
    server?.stop();
  });

  test('one batch answers several actions in order', async () => {
    const answer = await invoke(driver, 'study_batch', {
      requests: [
        request('keys', nave, 'aaron'),
        request('compare', kjv),
        request('words', kjv, 'H430'),
        request('related-topics', nave, kjv),
        request('align', kjv, JSON.stringify([kjv, kjv]), { book: 'PSA', chapter: 51, verse: 1, part: '' }),
        request('Keys', nave),
      ],
    });
    assert.equal(answer.ok, true, answer.error);
    const replies = answer.value;
    assert.equal(replies.length, 6);
    assert.ok(replies[0].value.length > 0 && replies[0].value.every((key) => /aaron/i.test(key)));
    assert.equal(replies[1].value[0].key, kjv);
    assert.match(replies[1].value[0].verses[0].markup, /loved/);
    assert.deepEqual(replies[2], { value: null, error: 'Word indexing uses the background command' });
    assert.ok(replies[3].value.length > 0);
    assert.equal(replies[4].value.length, 19);
    assert.equal(replies[4].value[0].columns.length, 2);
    assert.deepEqual(replies[5], { value: null, error: 'Study query failed: Unknown study action' });
  });

  test('a word study of H430 answers through study_query', async () => {
    const answer = await invoke(driver, 'study_query', request('words', kjv, 'H430'));
    assert.equal(answer.ok, true, answer.error);
    const bible = answer.value.bibles.find((entry) => entry.key === kjv);
    assert.ok(bible, JSON.stringify(answer.value.bibles.map((entry) => entry.key)));
    assert.equal(bible.tagged, true);
    assert.ok(bible.forms.God > 2000);
    assert.ok(bible.references.length > 2000);
    assert.ok(answer.value.entry.length > 0);
  });
});
