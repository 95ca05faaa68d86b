// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { LibraryFolders } from './library_folders.svelte';
import {
  built_in_documents,
  copy_report_text,
  file_kinds,
  language_choice,
  never_share_paths,
  recognition_languages,
  with_language,
} from './library_folders';
import { install_bridge, settle, type FakeBridge } from '../../lib/testing/bridge';
import type { LibraryListing, LibraryOptions } from '../../lib/commands/library';

const options = (fields: Partial<LibraryOptions> = {}): LibraryOptions => ({
  folders: [],
  files: [],
  never_share: [],
  kinds: ['pdf', 'txt'],
  recognition: true,
  languages: 'eng',
  priority: 'low',
  paused: false,
  ...fields,
});

const listing = (fields: Partial<LibraryListing> = {}): LibraryListing => ({
  built_in: [],
  options: options(),
  copied: [],
  documents: [],
  status: 'Library checked',
  ...fields,
});

const deferred = <T>() => {
  let resolve!: (value: T) => void;
  const promise = new Promise<T>((yes) => (resolve = yes));
  return { promise, resolve };
};

// The library's actions answered by `actions`, keyed by action name.
function library_bridge(actions: Record<string, (args: Record<string, unknown>) => unknown>, more = {}): FakeBridge {
  return install_bridge({
    library_action: ({ action, args }) => {
      const handler = actions[action as string];
      if (!handler) throw 'Unknown library action';
      return handler(args as Record<string, unknown>);
    },
    ...more,
  });
}

const actions_called = (bridge: FakeBridge) =>
  bridge.calls.filter((call) => call.cmd === 'library_action').map((call) => [call.args.action, call.args.args]);

async function loaded(): Promise<LibraryFolders> {
  const library = new LibraryFolders();
  await library.reload();
  return library;
}

describe('texts and choices', () => {
  test('a copy report counts files and names what was left out', () => {
    const cases: [number, number, string][] = [
      [1, 0, 'Copied 1 file into the library'],
      [0, 0, 'Copied 0 files into the library'],
      [2, 0, 'Copied 2 files into the library'],
      [1, 1, 'Copied 1 file into the library (1 left out: kinds the library does not read)'],
      [3, 12, 'Copied 3 files into the library (12 left out: kinds the library does not read)'],
    ];
    for (const [files, skipped, text] of cases) expect(copy_report_text({ paths: [], files, skipped })).toBe(text);
  });

  test('the kinds and languages come in their fixed order', () => {
    expect(file_kinds.join(' ')).toBe('pdf epub docx txt md html htm mhtml mht png jpg jpeg tif tiff bmp');
    expect(recognition_languages.map((language) => language.code)).toEqual([
      'eng', 'grc', 'heb', 'syr', 'deu', 'fra', 'ara', 'lat', 'script/Hebrew', 'script/Syriac', 'script/Ethiopic',
    ]);
  });

  test('a language that is neither installed nor chosen cannot be chosen', () => {
    const installed = ['eng', 'grc'];
    const cases: [string, string, { checked: boolean; disabled: boolean; label: string }][] = [
      ['eng+heb', 'eng', { checked: true, disabled: false, label: 'English' }],
      ['eng+heb', 'grc', { checked: false, disabled: false, label: 'Ancient Greek' }],
      // Chosen before its pack went: it can still be taken out.
      ['eng+heb', 'heb', { checked: true, disabled: false, label: 'Hebrew' }],
      ['eng+heb', 'syr', { checked: false, disabled: true, label: 'Syriac — language pack not installed' }],
    ];
    for (const [languages, code, shown] of cases) {
      const name = recognition_languages.find((language) => language.code === code)!.name;
      expect(language_choice(languages, installed, code, name)).toEqual({ code, ...shown });
    }
  });

  test('the languages text is rebuilt without empty parts', () => {
    expect(with_language('eng++heb+', 'grc', true)).toBe('eng+heb+grc');
    expect(with_language('eng+heb', 'eng', false)).toBe('heb');
    expect(with_language('eng', 'eng', false)).toBe('');
    expect(with_language('eng', 'eng', true)).toBe('eng');
  });

  test('never-share paths are the trimmed lines that hold something', () => {
    expect(never_share_paths('  /home/me/Private \r\n\n\t\n/home/me/Diary')).toEqual(['/home/me/Private', '/home/me/Diary']);
  });

  test('built-in documents of another shape are left out', () => {
    const good = { id: 'web-tobit', path: '/b/tobit.txt', hidden: false, title: 'Tobit', source: 's', licence: 'l', notice: 'n' };
    expect(built_in_documents([good, null, { id: 'x', path: '/x' }, { id: 'y', path: '/y', hidden: true, title: 7 }])).toEqual([
      good,
      { id: 'y', path: '/y', hidden: true, title: 'y', source: '', licence: '', notice: '' },
    ]);
  });
});

describe('library pane state', () => {
  let stored: LibraryListing;
  beforeEach(() => {
    stored = listing();
    localStorage.clear();
  });
  afterEach(() => vi.useRealTimers());

  test('unsaved changes survive the poll while documents, copies and status follow it', async () => {
    library_bridge({ list: () => stored });
    const library = await loaded();
    library.set_kind('epub', true);
    library.set_kind('pdf', false);
    stored = listing({
      options: options({ kinds: ['docx'] }),
      documents: [{ path: '/books/a.pdf', status: 'Ready', pages: 3 }],
      copied: [{ name: 'b.txt', path: '/data/library-files/b.txt', folder: false }],
      status: 'Checking library folders…',
    });
    await library.reload();
    expect(library.dirty).toBe(true);
    expect(library.listing!.options.kinds).toEqual(['txt', 'epub']);
    expect(library.listing!.documents).toEqual(stored.documents);
    expect(library.listing!.copied).toEqual(stored.copied);
    expect(library.listing!.status).toBe('Checking library folders…');
  });

  test('a list asked for before a save never puts back the old options', async () => {
    let list_reply: () => unknown = () => stored;
    const bridge = library_bridge({
      list: () => list_reply(),
      configure: (args) => ((stored = listing({ options: args.options as LibraryOptions })), null),
    });
    const library = await loaded();
    library.set_paused(true);
    // A poll that the library answers with the options stored before the save.
    const slow = deferred<LibraryListing>();
    list_reply = () => slow.promise;
    const poll = library.reload();
    list_reply = () => stored;
    await library.save(false);
    expect(actions_called(bridge).filter(([action]) => action === 'configure')).toEqual([
      ['configure', { options: options({ paused: true }), rebuild: false }],
    ]);
    expect([library.dirty, library.status]).toEqual([false, 'Library settings saved']);
    slow.resolve(listing());
    await poll;
    expect(library.listing!.options.paused).toBe(true);
  });

  test('the pane polls every two seconds and stops when it goes', async () => {
    vi.useFakeTimers();
    const bridge = library_bridge({ list: () => stored, languages: () => ['eng', 'grc'] });
    const library = new LibraryFolders();
    library.start();
    await vi.advanceTimersByTimeAsync(0);
    expect(library.installed).toEqual(['eng', 'grc']);
    expect(bridge.calls.length).toBe(2);
    await vi.advanceTimersByTimeAsync(4000);
    library.stop();
    await vi.advanceTimersByTimeAsync(6000);
    expect(actions_called(bridge).map(([action]) => action)).toEqual(['list', 'languages', 'list', 'list']);
  });

  test('picked folders are read where they are and saved at once, each once', async () => {
    stored = listing({ options: options({ folders: ['/home/me/Sermons'] }) });
    const picks = [['/home/me/Sermons', '/home/me/Papers'], []];
    const bridge = library_bridge(
      {
        list: () => stored,
        configure: (args) => ((stored = listing({ options: args.options as LibraryOptions })), null),
      },
      { pick_paths: () => picks.shift() },
    );
    const library = await loaded();
    await library.add_picked('folder');
    await library.add_picked('folder');
    expect(bridge.calls.filter((call) => call.cmd === 'pick_paths').map((call) => call.args)).toEqual([{ kind: 'folder' }, { kind: 'folder' }]);
    expect(actions_called(bridge).filter(([action]) => action === 'configure')).toEqual([
      ['configure', { options: options({ folders: ['/home/me/Sermons', '/home/me/Papers'] }), rebuild: false }],
    ]);
    expect(library.listing!.options.folders).toEqual(['/home/me/Sermons', '/home/me/Papers']);
    expect(library.dirty).toBe(false);
  });

  test('with copies on, picked files are brought in and the copies listed', async () => {
    const bridge = library_bridge(
      {
        list: () => stored,
        'bring-in': (args) => {
          stored = listing({ copied: [{ name: 'a.pdf', path: '/data/library-files/a.pdf', folder: false }] });
          return { paths: ['/data/library-files/a.pdf'], files: (args.paths as string[]).length - 1, skipped: 1 };
        },
      },
      { pick_paths: () => ['/home/me/a.pdf', '/home/me/b.xyz'] },
    );
    const library = await loaded();
    library.copy_in = true;
    await library.add_picked('files');
    expect(actions_called(bridge)[1]).toEqual(['bring-in', { paths: ['/home/me/a.pdf', '/home/me/b.xyz'] }]);
    expect(library.status).toBe('Copied 1 file into the library (1 left out: kinds the library does not read)');
    expect(library.listing!.copied.map((copy) => copy.name)).toEqual(['a.pdf']);
    expect(library.busy).toBe(false);
  });

  test('a typed folder is added as typed, twice if the user says so, and a blank one not at all', async () => {
    library_bridge({ list: () => stored });
    const library = await loaded();
    for (const typed of ['  /home/me/Books ', '/home/me/Books', '   ']) {
      library.typed_folder = typed;
      library.add_typed_folder();
    }
    expect(library.listing!.options.folders).toEqual(['/home/me/Books', '/home/me/Books']);
    library.remove_folder(0);
    expect(library.listing!.options.folders).toEqual(['/home/me/Books']);
    expect(library.dirty).toBe(true);
  });

  test('a copy is deleted only once confirmed, and a refusal is shown as given', async () => {
    const replies: (() => null)[] = [
      () => null,
      () => {
        throw "Only copies in the library's own folder can be removed here";
      },
    ];
    const bridge = library_bridge({ list: () => stored, 'remove-copied': () => replies.shift()!() });
    const library = await loaded();
    library.ask_remove_copy('/data/library-files/a.pdf');
    library.keep_copy();
    await library.remove_copy();
    expect(actions_called(bridge).some(([action]) => action === 'remove-copied')).toBe(false);

    library.ask_remove_copy('/data/library-files/a.pdf');
    await library.remove_copy();
    expect(library.status).toBe('Copy deleted from the library');
    library.ask_remove_copy('/data/library-files/sub/b.pdf');
    await library.remove_copy();
    expect(library.status).toBe("Only copies in the library's own folder can be removed here");
    expect(actions_called(bridge).filter(([action]) => action === 'remove-copied')).toEqual([
      ['remove-copied', { path: '/data/library-files/a.pdf' }],
      ['remove-copied', { path: '/data/library-files/sub/b.pdf' }],
    ]);
  });

  test('a failed save keeps the edits unsaved and says why', async () => {
    library_bridge({
      list: () => stored,
      configure: () => {
        throw 'Library folder does not exist: /nowhere';
      },
    });
    const library = await loaded();
    library.typed_folder = '/nowhere';
    library.add_typed_folder();
    await library.save(true);
    expect([library.dirty, library.busy, library.status]).toEqual([true, false, 'Library folder does not exist: /nowhere']);
    expect(library.listing!.options.folders).toEqual(['/nowhere']);
  });

  test('hiding the document the Document pane shows empties it', async () => {
    const tobit = { id: 'web-tobit', path: '/b/tobit.txt', title: 'Tobit', hidden: false };
    stored = listing({ built_in: [tobit] });
    const bridge = library_bridge({
      list: () => stored,
      'builtin-visible': (args) => ((stored = listing({ built_in: [{ ...tobit, hidden: !args.visible }] })), null),
    });
    const library = await loaded();
    library.status = 'Library settings saved';
    localStorage.setItem('library-document', JSON.stringify({ path: '/b/tobit.txt', page: 4 }));
    await library.set_document_visible('web-tobit', '/b/tobit.txt', false);
    expect(actions_called(bridge)[1]).toEqual(['builtin-visible', { id: 'web-tobit', visible: false }]);
    expect(JSON.parse(localStorage.getItem('library-document')!)).toEqual({ path: '', page: 1 });
    expect(library.listing!.built_in[0].hidden).toBe(true);
    expect(library.status).toBe('');

    // Another document stays where it is.
    localStorage.setItem('library-document', JSON.stringify({ path: '/b/wisdom.txt', page: 2 }));
    await library.set_document_visible('web-tobit', '/b/tobit.txt', false);
    expect(JSON.parse(localStorage.getItem('library-document')!)).toEqual({ path: '/b/wisdom.txt', page: 2 });
    await settle();
  });
});
