// The page's end of the shell's bridge (app/shell/bridge.js), run in a fresh script context
// with a stand-in for WebKit's message handler.
import { readFileSync } from 'node:fs';
import vm from 'node:vm';
import { describe, expect, test } from 'vitest';

const source = readFileSync(new URL('../../../app/shell/bridge.js', import.meta.url), 'utf8')
  .replace('__TAMSEL_ORIGIN__', 'tamsel-app://app')
  .replace('__TAMSEL_INVOKE_KEY__', 'run-key');

type Answer = (message: Record<string, unknown>) => unknown;

function page(answer: Answer, host = 'app') {
  const sent: Record<string, unknown>[] = [];
  const context: Record<string, unknown> = {
    location: { protocol: 'tamsel-app:', host },
    btoa,
    console,
    setTimeout,
    webkit: {
      messageHandlers: {
        tamsel: {
          postMessage(text: string) {
            const message = JSON.parse(text);
            sent.push(message);
            return Promise.resolve(answer(message));
          },
        },
      },
    },
  };
  context.window = context;
  vm.createContext(context);
  vm.runInContext(source, context);
  const run = (code: string) => vm.runInContext(code, context);
  return { sent, run, tamsel: context.__TAMSEL__ as any, native: context.__TAMSEL_NATIVE__ as any };
}

const accept: Answer = () => 'vnull';

describe('the page bridge', () => {
  test('is defined only on our own origin', () => {
    expect(page(accept, 'app.example.org').tamsel).toBeUndefined();
    expect(page(accept).tamsel).toBeDefined();
  });

  test('sends the key with each call and settles with the value or the plain error text', async () => {
    const { sent, tamsel } = page((message) =>
      message.cmd === 'read_chapter' ? 'v[{"verse":1}]' : message.cmd === 'boom' ? Promise.reject(new Error('gone')) : 'eCommand x not found',
    );
    await expect(tamsel.invoke('read_chapter', { chapter: 3 })).resolves.toEqual([{ verse: 1 }]);
    await expect(tamsel.invoke('x')).rejects.toBe('Command x not found');
    await expect(tamsel.invoke('boom')).rejects.toBe('gone');
    expect(sent[0]).toEqual({ kind: 'invoke', cmd: 'read_chapter', args: { chapter: 3 }, key: 'run-key' });
    expect(sent[1].args).toEqual({});
  });

  test('sends typed arrays as bytes', async () => {
    const { sent, run } = page(accept);
    await run(`__TAMSEL__.invoke('import_source', new Uint8Array([0, 1, 255]))`);
    expect(sent[0]).toEqual({ kind: 'invoke', cmd: 'import_source', bytes: 'AAH/', key: 'run-key' });
  });

  test('puts channel messages back in sending order and stops after close', async () => {
    const { sent, tamsel, native } = page(accept);
    const got: unknown[] = [];
    const channel = new tamsel.Channel((message: unknown) => got.push(message));
    await tamsel.invoke('search_module', { progress: channel });
    expect(sent[0].args).toEqual({ progress: { __tamsel_channel__: channel.id } });
    native.channels([[channel.id, 2, 'c']]);
    native.channels([[channel.id, 0, 'a']]);
    expect(got).toEqual(['a']);
    native.channels([[channel.id, 1, 'b']]);
    expect(got).toEqual(['a', 'b', 'c']);
    channel.close();
    native.channels([[channel.id, 3, 'd']]);
    expect(got).toEqual(['a', 'b', 'c']);
  });

  // A reply may carry the channel messages that waited for the page: they are delivered, in
  // order, before the call settles, whatever the reply's kind.
  test('delivers the channel messages a reply carries before it settles', async () => {
    const replies = ['c[[1,1,"b"],[1,0,"a"]]\nv{"n":1}', 'c[[1,2,"c"],[9,0,"x"]]\neFailed', 'c[]'];
    const { tamsel } = page(() => replies.shift());
    const got: unknown[] = [];
    const channel = new tamsel.Channel((message: unknown) => got.push(message));
    await expect(tamsel.invoke('a').then((value: unknown) => [value, [...got]])).resolves.toEqual([{ n: 1 }, ['a', 'b']]);
    await expect(tamsel.invoke('b').catch((error: unknown) => [error, [...got]])).resolves.toEqual(['Failed', ['a', 'b', 'c']]);
    await expect(tamsel.invoke('c')).rejects.toBe('Malformed reply.');
    expect(channel.id).toBe(1);
  });

  // Pooled strings come back whole: plain counts, and [count, other, count, ...] for those
  // with characters beyond ASCII; a pool that does not add up is refused.
  test('puts the strings of a pooled reply back in their places', async () => {
    const replies = [
      'p["hits",["markup","text"],{"total":2,"hits":[{"markup":3,"text":[4,"\u2019",3],"n":1},{"markup":[0,"\u00b6",4],"text":"bad \ufffd"}]}]\n<i>LORDs h And',
      'p["hits",["text"],{"hits":[{"text":5}]}]\nabc',
    ];
    const { tamsel } = page(() => replies.shift());
    await expect(tamsel.invoke('search_module')).resolves.toEqual({
      total: 2,
      hits: [
        { markup: '<i>', text: 'LORD\u2019s h', n: 1 },
        { markup: '\u00b6 And', text: 'bad \ufffd' },
      ],
    });
    await expect(tamsel.invoke('search_module')).rejects.toBe('Malformed reply.');
  });

  test('delivers events to listeners by name and target until they unlisten', async () => {
    const { tamsel, native } = page((message) =>
      message.kind === 'listen' && message.event === 'secret' ? 'eThe window automation-1 may not listen to events.' : 'vnull',
    );
    const all: unknown[] = [];
    const mine: unknown[] = [];
    const stop = await tamsel.listen('notes-close', (e: { payload: unknown }) => all.push(e.payload));
    await tamsel.listen('notes-close', (e: { payload: unknown }) => mine.push(e.payload), 'pane-notes');
    native.event({ event: 'notes-close', target: 'main', payload: 1 });
    native.event({ event: 'notes-close', target: 'pane-notes', payload: 2 });
    native.event({ event: 'books-changed', target: null, payload: 3 });
    stop();
    native.event({ event: 'notes-close', target: 'pane-notes', payload: 4 });
    expect(all).toEqual([1, 2]);
    expect(mine).toEqual([2, 4]);

    await expect(tamsel.listen('secret', () => all.push('leak'))).rejects.toBe(
      'The window automation-1 may not listen to events.',
    );
    native.event({ event: 'secret', target: null, payload: 5 });
    expect(all).toEqual([1, 2]);
  });

  test('emits with a null target for every window', async () => {
    const { sent, tamsel } = page(accept);
    await tamsel.emit('study-open', { pane: 'words' });
    expect(sent[0]).toEqual({ kind: 'emit', event: 'study-open', payload: { pane: 'words' }, target: null, key: 'run-key' });
  });

  test('sends no object that holds the key through anything the page can change', async () => {
    const { sent, run } = page(accept);
    // Every hook a page script could set on the shared prototypes, recording what it meets.
    await run(`
      globalThis.seen = [];
      const look = (value) => {
        if (value && typeof value === 'object' && Object.values(value).includes('run-key')) seen.push(value);
      };
      Object.prototype.toJSON = function () { look(this); return this; };
      Array.prototype.toJSON = function () { look(this); return this; };
      const stringify = JSON.stringify;
      JSON.stringify = (value, ...rest) => { look(value); return stringify(value, ...rest); };
      Promise.all([
        __TAMSEL__.invoke('read_chapter', { chapter: 3 }),
        __TAMSEL__.invoke('import_source', new Uint8Array([1])),
        __TAMSEL__.emit('study-open', [1]),
        __TAMSEL__.listen('notes-close', () => {}),
      ])`);
    expect(run('seen.length')).toBe(0);
    expect(sent.map((message) => message.key)).toEqual(['run-key', 'run-key', 'run-key', 'run-key']);
    expect(sent[0]).toEqual({ kind: 'invoke', cmd: 'read_chapter', args: { chapter: 3 }, key: 'run-key' });
  });
});
