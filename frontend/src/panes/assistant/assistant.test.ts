// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import type { CompanyRecord, Connection, ModelsReply } from '../../lib/commands/assistant';
import { note_request } from '../../lib/notes_store.svelte';
import { navigation, reader } from '../../lib/stores.svelte';
import { install_bridge, settle, type FakeBridge } from '../../lib/testing/bridge';
import { AssistantState, sign_in_limit_ms, sign_in_poll_ms } from './assistant.svelte';
import {
  code_refused_text,
  key_caption,
  loading_models_text,
  log_cleared_text,
  model_choices,
  searching_text,
  signed_in_text,
} from './assistant_text';

const connection = (changes: Partial<Connection> = {}): Connection => ({
  acknowledged: false,
  enabled: false,
  mode: 'key',
  model: 'gpt-5.4-mini',
  ...changes,
});

function records(openai: Partial<Connection> = {}, anthropic: Partial<Connection> = {}): CompanyRecord[] {
  return [
    {
      company: 'openai',
      connection: connection(openai),
      subscription: false,
      program_present: false,
      sign_in: '',
      subscription_note: 'ChatGPT connects with an API key (steps below).',
    },
    {
      company: 'anthropic',
      connection: connection({ model: 'claude-sonnet-4-6', ...anthropic }),
      subscription: true,
      program_present: true,
      sign_in: 'Not signed in: open the Claude program once and sign in.',
      subscription_note: 'Claude program found and checked: it can read only what Orvelle Tamsel hands it.',
    },
  ];
}

const listed: ModelsReply = { models: [{ id: 'gpt-5.4', name: 'gpt-5.4' }, { id: 'gpt-5.4-mini', name: 'gpt-5.4-mini' }], note: '' };
const subscription_models: ModelsReply = {
  models: [
    { id: 'sonnet', name: 'Claude Sonnet (latest)' },
    { id: 'opus', name: 'Claude Opus (latest)' },
  ],
  note: '',
};

// The assistant's replies by action; a handler that throws rejects with its text.
type ActionHandler = (company: string, args: Record<string, unknown>) => unknown;
let actions: Record<string, ActionHandler>;
let bridge: FakeBridge;

const calls = (action?: string) =>
  bridge.calls
    .filter((call) => call.cmd === 'assistant_action' && (!action || call.args.action === action))
    .map((call) => ({ action: call.args.action, company: call.args.company, args: call.args.args }));

function held<T>(): { promise: Promise<T>; release: (value: T) => void; fail: (error: string) => void } {
  let release: (value: T) => void = () => {};
  let fail: (error: string) => void = () => {};
  const promise = new Promise<T>((resolve, reject) => {
    release = resolve;
    fail = reject;
  });
  return { promise, release, fail };
}

async function started(given = records()): Promise<AssistantState> {
  actions.settings = () => given;
  const assistant = new AssistantState();
  await assistant.start();
  return assistant;
}

beforeEach(() => {
  localStorage.clear();
  actions = { models: (_company, args) => (args.mode === 'subscription' ? subscription_models : listed) };
  bridge = install_bridge({
    assistant_action: ({ action, company, args }) => {
      const handler = actions[action as string];
      if (!handler) throw 'Unknown assistant action';
      return handler(company as string, args as Record<string, unknown>);
    },
    open_note_link: () => null,
  });
});

afterEach(() => vi.useRealTimers());

describe('texts and choices', () => {
  test('a saved model the company no longer lists stays first and selectable', () => {
    const cases: { models: ReplyModels; chosen: string; ids: string[]; first: string }[] = [
      { models: listed.models, chosen: 'gpt-4-old', ids: ['gpt-4-old', 'gpt-5.4', 'gpt-5.4-mini'], first: 'gpt-4-old (not in your account’s list)' },
      { models: [], chosen: 'gpt-4-old', ids: ['gpt-4-old'], first: 'gpt-4-old' },
      { models: listed.models, chosen: 'gpt-5.4-mini', ids: ['gpt-5.4', 'gpt-5.4-mini'], first: 'gpt-5.4' },
      { models: listed.models, chosen: '', ids: ['gpt-5.4', 'gpt-5.4-mini'], first: 'gpt-5.4' },
    ];
    for (const c of cases) {
      const choices = model_choices(c.models, c.chosen);
      expect(choices.map((model) => model.id), c.chosen).toEqual(c.ids);
      expect(choices[0].name, c.chosen).toBe(c.first);
    }
  });

  test('the key caption names the keyring, not a file, and the company it goes to', () => {
    expect(key_caption('openai')).toBe('Kept only on this computer, in your system keyring, and sent only to OpenAI.');
    expect(key_caption('anthropic')).toBe('Kept only on this computer, in your system keyring, and sent only to Anthropic.');
    expect(key_caption('openai')).not.toContain('file');
  });
});

type ReplyModels = ModelsReply['models'];

describe('loading', () => {
  test('the records are read once, then the current company’s models with the typed key', async () => {
    const assistant = await started();
    expect(calls()).toEqual([
      { action: 'settings', company: 'openai', args: {} },
      { action: 'models', company: 'openai', args: { mode: 'key', key: '' } },
    ]);
    expect(assistant.record?.company).toBe('openai');
    expect(assistant.models).toEqual(listed.models);
    expect([assistant.models_note, assistant.models_loading]).toEqual(['', false]);

    assistant.key = 'sk-typed';
    await assistant.load_models();
    expect(calls('models').at(-1)?.args).toEqual({ mode: 'key', key: 'sk-typed' });
  });

  test('a settings failure is the status and no models are asked for', async () => {
    actions.settings = () => {
      throw 'An assistant request is already running';
    };
    const assistant = new AssistantState();
    await assistant.start();
    expect(assistant.status).toBe('An assistant request is already running');
    expect(assistant.record).toBeUndefined();
    expect(calls('models')).toEqual([]);
  });

  test('only a subscription list without the chosen model moves the choice to its first model', async () => {
    const cases = [
      { mode: 'subscription', model: 'claude-sonnet-4-6', reply: subscription_models, after: 'sonnet' },
      { mode: 'subscription', model: 'opus', reply: subscription_models, after: 'opus' },
      { mode: 'subscription', model: 'claude-sonnet-4-6', reply: { models: [], note: '' }, after: 'claude-sonnet-4-6' },
      { mode: 'key', model: 'claude-old', reply: listed, after: 'claude-old' },
    ];
    for (const c of cases) {
      actions.models = () => c.reply;
      const assistant = await started(records({}, { mode: c.mode, model: c.model }));
      await assistant.choose_company('anthropic');
      expect(assistant.record?.connection.model, `${c.mode} ${c.model}`).toBe(c.after);
    }
  });

  test('a failed list is empty with the error as its note; the loading note shows meanwhile', async () => {
    const reply = held<ModelsReply>();
    actions.models = () => reply.promise;
    const assistant = new AssistantState();
    actions.settings = () => records();
    const start = assistant.start();
    await settle();
    expect([assistant.models_loading, assistant.models_note]).toEqual([true, loading_models_text]);
    reply.fail('Could not load the list of models: Could not connect to the company');
    await start;
    expect(assistant.models).toEqual([]);
    expect([assistant.models_loading, assistant.models_note]).toEqual([false, 'Could not load the list of models: Could not connect to the company']);
  });

  test('a slow older list never replaces a newer one', async () => {
    const assistant = await started();
    const slow = held<ModelsReply>();
    actions.models = () => slow.promise;
    const older = assistant.load_models();
    await settle();
    actions.models = () => ({ models: [{ id: 'gpt-new', name: 'New' }], note: '' });
    const newer = assistant.load_models();
    await settle();
    // The page's calls go one at a time: the newer one waits for the slow one.
    expect(calls('models').length).toBe(2);
    slow.release(listed);
    await Promise.all([older, newer]);
    expect(calls('models').length).toBe(3);
    expect(assistant.models.map((model) => model.id)).toEqual(['gpt-new']);
    expect(assistant.models_loading).toBe(false);
  });

  test('changing the company clears the key, the answer, the log and the status and reloads the models', async () => {
    const assistant = await started();
    Object.assign(assistant, { key: 'sk-half', log: 'line', status: 'Saved and working' });
    assistant.answer = { text: 'shown', sources: [], warnings: [], readmes: [] };
    const reply = held<ModelsReply>();
    actions.models = () => reply.promise;
    const change = assistant.choose_company('anthropic');
    expect([assistant.key, assistant.answer, assistant.log, assistant.status, assistant.models]).toEqual(['', null, null, '', []]);
    reply.release(listed);
    await change;
    expect(calls('models').at(-1)).toEqual({ action: 'models', company: 'anthropic', args: { mode: 'key', key: '' } });
  });

  test('changing the method reloads the models for it', async () => {
    const assistant = await started();
    await assistant.choose_company('anthropic');
    await assistant.choose_mode('subscription');
    expect(calls('models').at(-1)?.args).toEqual({ mode: 'subscription', key: '' });
    expect(assistant.models).toEqual(subscription_models.models);
  });
});

describe('saving', () => {
  test('the key field is empty before the save answers, the reply is the status, then the models reload', async () => {
    const assistant = await started(records({ acknowledged: true }));
    const reply = held<string>();
    let field_during = 'not asked';
    actions.save = () => {
      field_during = assistant.key;
      return reply.promise;
    };
    assistant.key = 'sk-secret';
    assistant.record!.connection.enabled = true;
    const save = assistant.save();
    expect([assistant.key, assistant.busy]).toEqual(['', true]);
    await settle();
    expect(field_during).toBe('');
    reply.release('Saved and working');
    await save;
    expect(calls('save')).toEqual([
      {
        action: 'save',
        company: 'openai',
        args: { connection: connection({ acknowledged: true, enabled: true }), key: 'sk-secret' },
      },
    ]);
    expect([assistant.status, assistant.busy]).toEqual(['Saved and working', false]);
    expect(calls().at(-1)).toEqual({ action: 'models', company: 'openai', args: { mode: 'key', key: '' } });
  });

  test('a refused save shows its text and the key must be typed again', async () => {
    const assistant = await started();
    actions.save = () => {
      throw 'Read and acknowledge the caution first';
    };
    assistant.key = 'sk-secret';
    await assistant.save();
    expect([assistant.status, assistant.key, assistant.busy]).toEqual(['Read and acknowledge the caution first', '', false]);
  });

  test('unchecking the caution turns the connection off and saves at once; checking it saves nothing', async () => {
    const assistant = await started(records({ acknowledged: false }));
    actions.save = () => 'Saved; assistant is off';
    await assistant.set_acknowledged(true);
    expect(calls('save')).toEqual([]);
    assistant.record!.connection.enabled = true;
    assistant.key = 'sk-typed';
    await assistant.set_acknowledged(false);
    expect(calls('save').map((call) => call.args)).toEqual([
      { connection: connection({ acknowledged: false, enabled: false }), key: '' },
    ]);
    expect([assistant.key, assistant.status]).toEqual(['', 'Saved; assistant is off']);
  });
});

describe('asking', () => {
  test('asking needs the caution read, the connection on, a question with more than spaces, and no other work', async () => {
    const cases = [
      { acknowledged: true, enabled: true, question: 'Who wrote Hebrews?', busy: false, can: true },
      { acknowledged: false, enabled: true, question: 'Who wrote Hebrews?', busy: false, can: false },
      { acknowledged: true, enabled: false, question: 'Who wrote Hebrews?', busy: false, can: false },
      { acknowledged: true, enabled: true, question: ' \n\t ', busy: false, can: false },
      { acknowledged: true, enabled: true, question: 'Who wrote Hebrews?', busy: true, can: false },
    ];
    for (const c of cases) {
      const assistant = await started(records({ acknowledged: c.acknowledged, enabled: c.enabled }));
      assistant.question = c.question;
      assistant.busy = c.busy;
      expect(assistant.can_ask, JSON.stringify(c)).toBe(c.can);
    }
  });

  test('the question goes untrimmed; the answer replaces the searching status', async () => {
    const assistant = await started(records({ acknowledged: true, enabled: true }));
    assistant.answer = { text: 'older', sources: [], warnings: [], readmes: [] };
    const reply = held<unknown>();
    actions.ask = () => reply.promise;
    assistant.question = '  Who wrote Hebrews? ';
    const ask = assistant.ask();
    expect([assistant.busy, assistant.answer, assistant.status]).toEqual([true, null, searching_text]);
    const answer = { text: 'Nobody knows.', sources: [], warnings: [], readmes: [] };
    reply.release(answer);
    await ask;
    expect(calls('ask')).toEqual([{ action: 'ask', company: 'openai', args: { question: '  Who wrote Hebrews? ' } }]);
    expect([assistant.busy, assistant.answer, assistant.status]).toEqual([false, answer, '']);
  });

  test('a failed question shows the native text and leaves no answer', async () => {
    const assistant = await started(records({ acknowledged: true, enabled: true }));
    actions.ask = () => {
      throw 'Assistant reached the six-round limit; ask a narrower question';
    };
    assistant.question = 'Everything about Genesis';
    await assistant.ask();
    expect([assistant.busy, assistant.answer, assistant.status]).toEqual([false, null, 'Assistant reached the six-round limit; ask a narrower question']);
  });
});

describe('signing in to Claude', () => {
  const start_text = 'A web browser window opened. Sign in to Claude there. If the page shows a code, paste it below and click Finish sign-in.';

  async function signing_in(statuses: (() => string)[]): Promise<AssistantState> {
    vi.useFakeTimers();
    const assistant = await started(records({}, { mode: 'subscription', model: 'sonnet' }));
    await assistant.choose_company('anthropic');
    actions.sign_in = () => start_text;
    let index = 0;
    actions.sign_in_status = () => (statuses[Math.min(index++, statuses.length - 1)] ?? (() => ''))();
    await assistant.sign_in();
    return assistant;
  }

  test('the status is asked every 3 s; failures count as empty; "Signed in" ends it and reloads the models', async () => {
    const not_yet = () => 'Not signed in: open the Claude program once and sign in.';
    const fails = () => {
      throw 'An assistant request is already running';
    };
    const assistant = await signing_in([not_yet, fails, () => '', () => 'Signed in.']);
    expect([assistant.signing_in, assistant.status]).toEqual([true, start_text]);
    expect(calls('sign_in_status')).toEqual([]);

    await vi.advanceTimersByTimeAsync(sign_in_poll_ms - 1);
    expect(calls('sign_in_status')).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(calls('sign_in_status')).toEqual([{ action: 'sign_in_status', company: 'anthropic', args: {} }]);
    await vi.advanceTimersByTimeAsync(2 * sign_in_poll_ms);
    // Neither the failure nor the empty reply replaces what the record says.
    expect(assistant.record?.sign_in).toBe('Not signed in: open the Claude program once and sign in.');
    expect(assistant.signing_in).toBe(true);

    const models_before = calls('models').length;
    await vi.advanceTimersByTimeAsync(sign_in_poll_ms);
    expect([assistant.signing_in, assistant.status, assistant.record?.sign_in]).toEqual([false, signed_in_text, 'Signed in.']);
    expect(calls('models').length).toBe(models_before + 1);
    await vi.advanceTimersByTimeAsync(10 * sign_in_poll_ms);
    expect(calls('sign_in_status').length).toBe(4);
  });

  test('without "Signed in" the polling ends by itself after 600 s', async () => {
    const assistant = await signing_in([() => 'Not signed in: open the Claude program once and sign in.']);
    await vi.advanceTimersByTimeAsync(sign_in_limit_ms - 1);
    expect(assistant.signing_in).toBe(true);
    await vi.advanceTimersByTimeAsync(1);
    expect(assistant.signing_in).toBe(false);
    expect(calls('sign_in_status').length).toBe(sign_in_limit_ms / sign_in_poll_ms);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(calls('sign_in_status').length).toBe(sign_in_limit_ms / sign_in_poll_ms);
  });

  test('a sign-in that cannot start ends at once with its text', async () => {
    vi.useFakeTimers();
    const assistant = await started(records({}, { mode: 'subscription' }));
    await assistant.choose_company('anthropic');
    actions.sign_in = () => {
      throw 'Install the Claude program first (the link is in the steps)';
    };
    await assistant.sign_in();
    expect([assistant.signing_in, assistant.status]).toEqual([false, 'Install the Claude program first (the link is in the steps)']);
    await vi.advanceTimersByTimeAsync(30_000);
    expect(calls('sign_in_status')).toEqual([]);
  });

  test('finishing with a code stops the polling and says whether the code signed in', async () => {
    const cases = [
      { reply: 'Signed in.', status: signed_in_text, models: 1 },
      { reply: 'Not signed in: open the Claude program once and sign in.', status: code_refused_text, models: 0 },
    ];
    for (const c of cases) {
      const assistant = await signing_in([() => 'Not signed in: open the Claude program once and sign in.']);
      actions.sign_in_code = () => c.reply;
      const models_before = calls('models').length;
      assistant.code = ' 4821-aa ';
      await assistant.finish_sign_in();
      expect(calls('sign_in_code').at(-1)?.args).toEqual({ code: ' 4821-aa ' });
      expect([assistant.code, assistant.signing_in, assistant.status, assistant.record?.sign_in]).toEqual(['', false, c.status, c.reply]);
      expect(calls('models').length - models_before).toBe(c.models);
      const polls = calls('sign_in_status').length;
      await vi.advanceTimersByTimeAsync(10 * sign_in_poll_ms);
      expect(calls('sign_in_status').length).toBe(polls);
      vi.useRealTimers();
    }
  });

  test('the pane going away stops the polling', async () => {
    const assistant = await signing_in([() => '']);
    assistant.dispose();
    await vi.advanceTimersByTimeAsync(10 * sign_in_poll_ms);
    expect(calls('sign_in_status')).toEqual([]);
  });
});

describe('the sent-data log', () => {
  test('viewing shows the log text, clearing empties it; failures are the status', async () => {
    const assistant = await started();
    expect(assistant.log).toBeNull();
    actions.log = () => '{"endpoint":"https://api.openai.com/v1/models","kind":"model_list"}\n';
    await assistant.view_log();
    expect(assistant.log).toBe('{"endpoint":"https://api.openai.com/v1/models","kind":"model_list"}\n');
    actions.clear_log = () => null;
    await assistant.clear_log();
    expect([assistant.log, assistant.status]).toEqual(['', log_cleared_text]);
    actions.log = () => {
      throw 'An assistant request is already running';
    };
    await assistant.view_log();
    expect([assistant.log, assistant.status]).toEqual(['', 'An assistant request is already running']);
  });
});

test('a vendor page opens through the note links; a failure is the status', async () => {
  const assistant = await started();
  await assistant.open_link('https://platform.openai.com/api-keys');
  expect(bridge.calls.at(-1)).toEqual({ cmd: 'open_note_link', args: { url: 'https://platform.openai.com/api-keys' } });
  bridge.handlers.open_note_link = () => {
    throw 'No web browser is set up';
  };
  await assistant.open_link('https://platform.openai.com/api-keys');
  expect(assistant.status).toBe('No web browser is set up');
});

describe('opening sources', () => {
  let opened: string[];
  const on_open = (event: Event) => opened.push((event as CustomEvent<string>).detail);
  beforeEach(() => {
    opened = [];
    window.addEventListener('study-open', on_open);
  });
  afterEach(() => window.removeEventListener('study-open', on_open));

  test('a verse opens its Bible at the reference, a note the Notes pane, a document the Document pane', async () => {
    const key = '/data/modules/web.bible';
    reader.modules = [
      {
        key,
        metadata: { id: 'web', kind: 'bible', title: 'World English Bible', short_name: 'WEB', language: 'en', direction: 'ltr', versification: 'eng' },
        books: [{ code: 'JHN', name: 'John', chapters: 21 }],
      },
    ];
    const assistant = await started();
    assistant.open_source({ id: '1', label: 'WEB JHN 3:16', text: '', target: { kind: 'verse', key, reference: { book: 'JHN', chapter: 3, verse: 16, part: '' } } });
    expect([reader.key, navigation.book, navigation.chapter, navigation.verse]).toEqual([key, 'JHN', 3, 16]);
    expect(reader.tabs).toContain(key);

    const serial = note_request.serial;
    assistant.open_source({ id: '2', label: 'Prayer list', text: '', target: { kind: 'note', id: 'note-7' } });
    expect([note_request.id, note_request.serial]).toEqual(['note-7', serial + 1]);

    assistant.open_source({ id: '3', label: 'essay.pdf · page 4', text: '', target: { kind: 'document', path: '/home/u/essay.pdf', page: 4 } });
    expect(JSON.parse(localStorage.getItem('library-document') ?? 'null')).toEqual({ path: '/home/u/essay.pdf', page: 4 });
    expect(opened).toEqual(['bible', 'notes', 'document']);
  });
});
