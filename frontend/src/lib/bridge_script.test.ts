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
    native.channel(channel.id, 2, 'c');
    native.channel(channel.id, 0, 'a');
    expect(got).toEqual(['a']);
    native.channel(channel.id, 1, 'b');
    expect(got).toEqual(['a', 'b', 'c']);
    channel.close();
    native.channel(channel.id, 3, 'd');
    expect(got).toEqual(['a', 'b', 'c']);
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
