// End-to-end tests of the study assistant in the real orvelle-tamsel, used as a new user
// would: its company API pointed at a loopback HTTPS stand-in, a stand-in `claude` program
// first on the search path, and the keys in a private keyring of the test's own.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, readdirSync, statSync } from 'node:fs';
import path from 'node:path';

import { startDriver } from './driver.mjs';
import { accepted_key, make_claude_stand_in, start_company_stand_in, start_private_keyring } from './assistant_stand_ins.mjs';
import { click, screenshot } from './reading.mjs';
import { until } from './window.mjs';
// WebDriver's code of the Tab key, which leaves a field as a person does.
const tab_key = '\uE004';

const pane = 'section[data-pane="assistant"]';

// What the assistant pane shows, as the person reads it.
function assistant_view(driver) {
  return driver.executeScript(`
    const pane = document.querySelector(arguments[0]);
    if (!pane) return null;
    const text = (element) => element ? element.textContent.trim() : null;
    const labelled = (label) => pane.querySelector('[aria-label="' + label + '"]');
    const button = (name) => Array.from(pane.querySelectorAll('button')).find((b) => b.textContent.trim() === name);
    const answer = labelled('Assistant answer');
    return {
      company: labelled('Assistant company')?.value ?? null,
      acknowledged: labelled('I have read this caution')?.checked ?? null,
      caution: text(labelled('Caution about AI and bias')),
      mode: labelled('Assistant connection method')?.value ?? null,
      models: Array.from(labelled('Assistant model')?.options ?? [], (option) => option.textContent.trim()),
      model: labelled('Assistant model')?.value ?? null,
      models_loading: labelled('Assistant model')?.disabled ?? null,
      models_note: text(labelled('Model list status')),
      key: labelled('Assistant key')?.value ?? null,
      caption: text(labelled('Assistant key')?.closest('label')?.nextElementSibling),
      sign_in: text(pane.querySelector('[data-sign-in]')),
      sign_in_button: button('Sign in to Claude') ? !button('Sign in to Claude').disabled : null,
      ask: button('Ask assistant') ? !button('Ask assistant').disabled : null,
      status: text(pane.querySelector('.assistant-status')),
      answer: answer ? {
        text: text(answer.querySelector('.assistant-answer-text')),
        bold: answer.querySelectorAll('b').length,
        sources: Array.from(answer.querySelectorAll('.assistant-sources button'), text),
        readmes: text(answer.querySelector('summary')),
      } : null,
      log: text(labelled('Assistant sent-data log')),
      log_empty: text(pane.querySelector('.assistant-log p')),
    };`, pane);
}

async function wait_view(driver, check, what, ms = 20000) {
  let last;
  try {
    const deadline = Date.now() + ms;
    for (;;) {
      last = await assistant_view(driver);
      if (last && check(last)) return last;
      if (Date.now() > deadline) throw new Error('timed out');
      await new Promise((resolve) => setTimeout(resolve, 150));
    }
  } catch (error) {
    throw new Error(`${what}: ${error.message}: ${JSON.stringify(last)}`);
  }
}

// Chooses an option of one of the pane's lists as a click on it would.
const choose = (driver, label, value) =>
  driver.executeScript(
    `const select = document.querySelector(arguments[0] + ' [aria-label="' + arguments[1] + '"]');
     select.value = arguments[2];
     select.dispatchEvent(new Event('change', { bubbles: true }));`,
    pane,
    label,
    value,
  );

const field = (driver, label) => driver.executeScript(`return document.querySelector(arguments[0] + ' [aria-label="' + arguments[1] + '"]')`, pane, label);

// Brings a part of the pane into view for a screenshot: the element with that label, or the
// status line.
const bring_into_view = (driver, label) =>
  driver.executeScript(
    `const pane = document.querySelector(arguments[0]);
     const element = arguments[1] ? pane.querySelector('[aria-label="' + arguments[1] + '"]') : pane.querySelector('.assistant-status');
     element?.scrollIntoView({ block: 'center' });`,
    pane,
    label ?? null,
  );

async function tick(driver, label) {
  await click(driver, `${pane} input[aria-label="${label}"]`);
}

// Every file under a folder, for looking for a key where none may be.
function files_under(folder) {
  return readdirSync(folder, { recursive: true })
    .map((name) => path.join(folder, name))
    .filter((file) => statSync(file).isFile());
}

describe('study assistant', { timeout: 240000 }, () => {
  let company;
  let claude;
  let keyring;
  let server;
  let driver;
  let assistant_folder;

  before(async () => {
    company = await start_company_stand_in();
    claude = make_claude_stand_in();
    keyring = await start_private_keyring();
    server = await startDriver({
      TAMSEL_TEST_SOURCES: company.sources,
      DBUS_SESSION_BUS_ADDRESS: keyring.address,
      PATH: `${claude.bin}:${process.env.PATH}`,
    });
    driver = await server.session();
    await until(driver, 'return document.documentElement.dataset.ready === "true"', 'the workspace', 30000);
    const data = path.join(server.home, 'data');
    const found = readdirSync(data, { recursive: true }).find((name) => path.basename(name) === 'assistant');
    assert.ok(found, 'the assistant folder');
    assistant_folder = path.join(data, found);
  });
  after(async () => {
    await driver?.quit();
    server?.stop();
    company?.stop();
    claude?.remove();
    await keyring?.stop();
  });

  test('connects OpenAI with a key, answers from a passage and opens it in its Bible', async () => {
    await click(driver, 'header button', 'AI assistant');
    let view = await wait_view(driver, (v) => v.models_note !== null && !v.models_loading, 'the pane of a new user');
    assert.equal(view.company, 'openai');
    assert.equal(view.acknowledged, false);
    assert.match(view.caution, /^⚠\s*Caution: cloud AI is not neutral on Scripture and religion/);
    assert.equal(view.models_note, 'Paste your API key; the list of models your account can use fills in.');
    assert.equal(view.caption, 'Kept only on this computer, in your system keyring, and sent only to OpenAI.');
    assert.equal(view.ask, false);
    await screenshot(driver, 'assistant-new-user.png');
    await click(driver, 'header .theme-button');
    await until(driver, `return document.documentElement.dataset.theme === 'dark'`, 'the dark theme');
    await screenshot(driver, 'assistant-caution-dark.png');
    await click(driver, 'header .theme-button');
    await until(driver, `return document.documentElement.dataset.theme !== 'dark'`, 'the light theme');

    await tick(driver, 'I have read this caution');
    await tick(driver, 'Enable assistant');
    // Typed as a person types: the list is asked for once, when the field is left.
    const key_field = await field(driver, 'Assistant key');
    const before_typing = company.requests.length;
    await key_field.sendKeys(accepted_key);
    await new Promise((resolve) => setTimeout(resolve, 500));
    assert.equal(company.requests.length, before_typing, 'no request while typing');
    await key_field.sendKeys(tab_key);
    view = await wait_view(driver, (v) => v.models.length > 0 && !v.models_loading, 'the models of the typed key');
    assert.deepEqual(view.models, ['gpt-5.4', 'gpt-5.4-mini']);
    assert.equal(view.model, 'gpt-5.4-mini');
    const listed = company.requests.slice(before_typing);
    assert.deepEqual(listed.map((request) => `${request.method} ${request.url}`), ['GET /v1/models']);
    assert.equal(listed[0].authorization, `Bearer ${accepted_key}`);

    await click(driver, `${pane} button`, 'Save connection');
    view = await assistant_view(driver);
    assert.equal(view.key, '', 'the key field is empty at once');
    view = await wait_view(driver, (v) => v.status === 'Saved and working' && !v.models_loading, 'the saved connection');
    // After the save the list comes with the key from the keyring: the field is empty.
    assert.deepEqual(view.models, ['gpt-5.4', 'gpt-5.4-mini']);
    assert.equal(company.requests.at(-1).authorization, `Bearer ${accepted_key}`);
    assert.deepEqual(JSON.parse(readFileSync(path.join(assistant_folder, 'connections.json'), 'utf8')).openai, {
      acknowledged: true,
      enabled: true,
      mode: 'key',
      model: 'gpt-5.4-mini',
    });
    for (const file of files_under(server.home))
      assert.ok(!readFileSync(file).includes(accepted_key), `${file} holds the key`);

    await (await field(driver, 'Assistant question')).sendKeys('What does John 3:16 say?');
    await click(driver, `${pane} button`, 'Ask assistant');
    view = await wait_view(driver, (v) => v.answer !== null, 'the answer', 60000);
    assert.match(view.answer.text, /^John 3:16 reads: “(¶ )?For God so loved the world/);
    assert.ok(view.answer.text.includes('<b>for the world</b>'), 'the answer is shown as text');
    assert.equal(view.answer.bold, 0);
    assert.equal(view.answer.sources.length, 1);
    assert.match(view.answer.sources[0], / JHN 3:16$/);
    assert.equal(view.answer.readmes, 'README files given to the assistant (0)');
    assert.equal(view.status, '');
    const rounds = company.requests.filter((request) => request.url === '/v1/chat/completions').slice(-3);
    assert.deepEqual(
      rounds.map((request) => JSON.parse(JSON.parse(request.body).messages.at(-1).content).length),
      [2, 4, 6],
      'three rounds: the catalogue, the passage, the answer',
    );
    await bring_into_view(driver, 'Assistant answer');
    await screenshot(driver, 'assistant-answer.png');

    await click(driver, `${pane} .assistant-sources button`);
    await until(
      driver,
      `return Number(document.querySelector('[data-pane="bible"] .chapter .verse.selected')?.dataset.verse) === 16 &&
              /John 3/.test(document.querySelector('[data-pane="bible"] .caption')?.textContent ?? '')`,
      'John 3:16 chosen in the Bible pane',
      20000,
    );
    await screenshot(driver, 'assistant-source-in-bible.png');
  });

  test('shows the log of what was sent, without the key, and clears it', async () => {
    await click(driver, 'header button', 'AI assistant');
    await wait_view(driver, (v) => v.company === 'openai', 'the pane again');
    await click(driver, `${pane} button`, 'View sent-data log');
    let view = await wait_view(driver, (v) => v.log !== null, 'the sent-data log');
    const kinds = view.log.split('\n').filter(Boolean).map((line) => JSON.parse(line).kind);
    assert.deepEqual(kinds.slice(-4), ['request', 'request', 'request', 'answer']);
    assert.ok(kinds.includes('model_list') && kinds.includes('connection_check'), kinds.join(' '));
    assert.ok(!view.log.includes(accepted_key));
    await bring_into_view(driver, 'Assistant sent-data log');
    await screenshot(driver, 'assistant-sent-data-log.png');

    await click(driver, `${pane} button`, 'Clear sent-data log');
    view = await wait_view(driver, (v) => v.status === 'Log cleared', 'the cleared log');
    assert.equal(view.log, null);
    assert.equal(view.log_empty, 'No requests logged');
    assert.equal(readFileSync(path.join(assistant_folder, 'openai.jsonl'), 'utf8'), '');
  });

  test('switches Claude to the subscription: signs in, saves and answers through the program', async () => {
    await choose(driver, 'Assistant company', 'anthropic');
    let view = await wait_view(driver, (v) => v.company === 'anthropic' && v.acknowledged === false, 'the Claude record');
    assert.equal(view.answer, null, 'the answer of the other company is gone');
    await tick(driver, 'I have read this caution');
    await tick(driver, 'Enable assistant');
    await choose(driver, 'Assistant connection method', 'subscription');
    view = await wait_view(driver, (v) => v.mode === 'subscription' && !v.models_loading && v.models.length === 3, 'the subscription models');
    assert.deepEqual(view.models, ['Claude Sonnet (latest)', 'Claude Opus (latest)', 'Claude Haiku (latest)']);
    assert.equal(view.model, 'sonnet');
    assert.equal(view.sign_in, 'Not signed in: open the Claude program once and sign in.');
    assert.equal(view.key, null, 'no key field for a subscription');

    await click(driver, `${pane} button`, 'Sign in to Claude');
    view = await wait_view(driver, (v) => v.status?.startsWith('A web browser window opened.'), 'the sign-in started');
    assert.equal(view.sign_in_button, false);
    await bring_into_view(driver, 'Sign-in code');
    await screenshot(driver, 'assistant-claude-signing-in.png');
    // The stand-in signs in a moment later, as the browser would; the pane hears of it at its next check.
    view = await wait_view(driver, (v) => v.sign_in === 'Signed in.', 'the sign-in noticed', 30000);
    assert.equal(view.status, 'Signed in to Claude. Choose a model and click Save connection.');
    assert.equal(view.sign_in_button, null);

    await choose(driver, 'Assistant model', 'opus');
    await click(driver, `${pane} button`, 'Save connection');
    view = await wait_view(driver, (v) => v.status === 'Saved; subscription connection ready', 'the subscription saved', 60000);
    assert.deepEqual(JSON.parse(readFileSync(path.join(assistant_folder, 'assistant-claude-isolation.json'), 'utf8')), { passed: '2.1.316' });

    const question = await field(driver, 'Assistant question');
    await question.clear();
    await question.sendKeys('Read me John 3:16.');
    await click(driver, `${pane} button`, 'Ask assistant');
    view = await wait_view(driver, (v) => v.answer !== null || (v.status && !v.status.startsWith('Searching')), 'the Claude answer', 90000);
    assert.ok(view.answer, view.status);
    assert.match(view.answer.text, /For God so loved the world/);
    await bring_into_view(driver, 'Assistant answer');
    await screenshot(driver, 'assistant-claude-answer.png');

    const runs = readFileSync(claude.runs, 'utf8').split('\n').filter(Boolean).map((line) => JSON.parse(line));
    const requests = runs.filter((run) => run.args[0] === '-p' && !run.stdin.includes('secret.txt'));
    assert.equal(requests.length, 3);
    for (const run of requests) {
      assert.equal(run.args.length, 23);
      assert.deepEqual([run.args[3], run.args[5], run.args[10]], ['', '', '']);
      assert.equal(run.args.at(-1), 'opus');
      assert.equal(run.env.TMPDIR, run.cwd);
      assert.equal(run.env.TAMSEL_TEST_SOURCES, undefined);
      assert.equal(run.env.DBUS_SESSION_BUS_ADDRESS, undefined);
    }

    // Taking the acknowledgement back turns the assistant off at once.
    await tick(driver, 'I have read this caution');
    view = await wait_view(driver, (v) => v.status === 'Saved; assistant is off', 'the connection turned off');
    assert.equal(view.ask, false);
    assert.deepEqual(JSON.parse(readFileSync(path.join(assistant_folder, 'connections.json'), 'utf8')).anthropic, {
      acknowledged: false,
      enabled: false,
      mode: 'subscription',
      model: 'opus',
    });
  });
});
