import { beforeEach, describe, expect, test } from 'vitest';
import { ImportForm } from './import_form.svelte';
import { change_builtin_visibility } from './builtin_books';
import { arrival_line, built_in_books } from './library_text';
import { reader } from '../../lib/stores.svelte';
import { install_bridge, settle } from '../../lib/testing/bridge';
import type { InstalledModule, ModuleMetadata } from '../../lib/commands/modules';

const bible = (id: string): InstalledModule => ({
  key: `/data/modules/bibles/${id}.bible`,
  metadata: { id, kind: 'bible', title: `${id} title`, short_name: id, language: 'en', direction: 'ltr', versification: 'eng' },
  books: [{ code: 'GEN', name: 'Genesis', chapters: 1 }],
});

const deferred = <T>() => {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((yes, no) => ((resolve = yes), (reject = no)));
  return { promise, resolve, reject };
};

describe('import form', () => {
  let modules: InstalledModule[];
  beforeEach(() => {
    modules = [];
    reader.modules = [];
  });

  test('reports each import below the last, and the catalogue shows the new book', async () => {
    const replies = [
      () => ({ path: '/data/modules/bibles/mini.bible', title: 'Mini Bible', warnings: ['Skipped verse GEN 1:0', 'Empty book EXO'] }),
      () => {
        throw 'Unsupported source format';
      },
    ];
    const bridge = install_bridge({
      import_source: () => {
        modules = [bible('mini')];
        return replies.shift()!();
      },
      module_catalog: () => ({ built_in: [], modules, refused: [] }),
    });
    const form = new ImportForm();
    form.path = '/home/me/mini.xml';
    await form.submit();
    expect(bridge.calls.find((call) => call.cmd === 'import_source')?.args).toEqual({ path: '/home/me/mini.xml' });
    expect(reader.modules.map((module) => module.key)).toEqual(['/data/modules/bibles/mini.bible']);

    form.path = '/home/me/notes.txt';
    await form.submit();
    expect(form.lines).toEqual([
      'Imported Mini Bible',
      'Skipped verse GEN 1:0',
      'Empty book EXO',
      '/home/me/notes.txt: Unsupported source format',
    ]);
    expect(bridge.count('module_catalog')).toBe(1);
    expect(form.importing).toBe(false);
  });

  test('refuses a blank path and a second import while one runs', async () => {
    const reply = deferred<unknown>();
    const bridge = install_bridge({ import_source: () => reply.promise, module_catalog: () => ({ built_in: [], modules: [], refused: [] }) });
    const form = new ImportForm();
    for (const blank of ['', '  \t']) {
      form.path = blank;
      expect(form.disabled).toBe(true);
      await form.submit();
    }
    expect(bridge.count('import_source')).toBe(0);

    form.path = '/home/me/mini.xml';
    expect(form.disabled).toBe(false);
    const first = form.submit();
    expect([form.importing, form.disabled]).toEqual([true, true]);
    await form.submit();
    expect(bridge.count('import_source')).toBe(1);
    reply.resolve({ path: '/m.bible', title: 'Mini', warnings: [] });
    await first;
    expect([form.importing, form.disabled, form.lines]).toEqual([false, false, ['Imported Mini']]);
  });

  test('a catalogue that cannot be read afterwards does not turn the import into a failure', async () => {
    install_bridge({ import_source: () => ({ path: '/m.bible', title: 'Mini', warnings: [] }) });
    const form = new ImportForm();
    form.path = '/home/me/mini.xml';
    await form.submit();
    expect(form.lines).toEqual(['Imported Mini']);
  });
});

describe('built-in books', () => {
  test('a changed book forgets the pinned Strong’s entry and reads the catalogue again', async () => {
    let hidden = false;
    const bridge = install_bridge({
      set_builtin_visibility: ({ visible }) => {
        hidden = !visible;
        return null;
      },
      module_catalog: () => ({
        built_in: [{ id: 'strongsgreek', title: 'Strong’s Greek', hidden, source: 's', licence: 'l' }],
        modules: [],
        refused: [],
      }),
      strong_entry: () => 'entry',
    });
    reader.strong = 'G26';
    reader.dictionary = 'love';
    expect(await change_builtin_visibility('strongsgreek', false)).toBe('');
    expect(bridge.calls.find((call) => call.cmd === 'set_builtin_visibility')?.args).toEqual({ id: 'strongsgreek', visible: false });
    expect([reader.strong, reader.dictionary]).toEqual(['', '']);
    expect(built_in_books(reader.builtIn).map((book) => [book.id, book.hidden])).toEqual([['strongsgreek', true]]);
    await settle();
    expect(bridge.count('strong_entry')).toBe(0);
  });

  test('a refused change keeps the catalogue and the entry, and says why', async () => {
    const bridge = install_bridge({
      set_builtin_visibility: () => {
        throw 'poisoned lock: another task failed inside';
      },
    });
    reader.strong = 'G26';
    reader.dictionary = 'love';
    expect(await change_builtin_visibility('strongsgreek', false)).toBe('poisoned lock: another task failed inside');
    expect(bridge.count('module_catalog')).toBe(0);
    expect([reader.strong, reader.dictionary]).toEqual(['G26', 'love']);
  });

  test('entries of another shape are left out of the list', () => {
    const good = { id: 'kjv', title: 'King James Version', hidden: false, source: 'CrossWire', licence: 'Public domain' };
    expect(built_in_books([good, null, 'kjv', { id: 'x', title: 'No flag' }, { id: 'nave', title: 'Nave', hidden: true }])).toEqual([
      good,
      { id: 'nave', title: 'Nave', hidden: true, source: '', licence: '' },
    ]);
  });
});

test('when a book arrived: downloaded, installed, or nothing without an import time', () => {
  const at = 1_700_000_000;
  const when = new Date(at * 1000).toLocaleString();
  const metadata = (fields: Partial<ModuleMetadata>): ModuleMetadata => ({ ...bible('x').metadata, ...fields });
  const cases: [Partial<ModuleMetadata>, string][] = [
    [{ imported_at: at, source: 'eBible.org engwebp, downloaded at 2023-11-14' }, `Downloaded ${when}`],
    [{ imported_at: at, source: 'Imported from /home/me/mini.xml' }, `Installed ${when}`],
    [{ imported_at: at }, `Installed ${when}`],
    [{ imported_at: 0, source: 'downloaded at 2023-11-14' }, ''],
    [{}, ''],
  ];
  for (const [fields, line] of cases) expect(arrival_line(metadata(fields)), JSON.stringify(fields)).toBe(line);
});
