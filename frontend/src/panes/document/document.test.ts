// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, test } from 'vitest';
import { DocumentView } from './document_view.svelte';
import { group_label, row_limit, too_many_entries_text } from './conversion.svelte';
import { forget_library_document, library_document, library_document_key, open_library_document, parse_library_document } from './library_document.svelte';
import { install_bridge, settle } from '../../lib/testing/bridge';
import type { DraftEntry as DraftEntry } from '../../lib/commands/library';

const deferred = <T>() => {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((yes, no) => ((resolve = yes), (reject = no)));
  return { promise, resolve, reject };
};

const pages = (count: number) => Array.from({ length: count }, (_, index) => ({ number: index + 1, text: `text of page ${index + 1}`, machine_read: index === 0 }));
const row = (page: number, reference: string, doubtful = false): DraftEntry => ({ page, reference, html: `<p>${reference}</p>`, doubtful });

// The pane's three loads, as its effects run them for a path and page.
function show(view: DocumentView, path: string, page: number, changed: 'path' | 'page') {
  view.place.path = path;
  view.place.page = page;
  if (changed === 'path') view.load_pages(path);
  view.load_references(path, page);
  view.load_picture(path, page);
}

describe('Document pane', () => {
  test('quick page turning never leaves one page’s picture or references beside another page', async () => {
    const answers = new Map<string, ReturnType<typeof deferred<unknown>>>();
    const bridge = install_bridge({
      library_action: ({ action, args }: any) => {
        if (action === 'pages') return pages(5);
        const waiting = deferred<unknown>();
        answers.set(`${action} ${args.page}`, waiting);
        return waiting.promise;
      },
    });
    const view = new DocumentView({ path: '', page: 1 });
    show(view, '/docs/Letters.PDF', 1, 'path');
    await settle();
    show(view, '/docs/Letters.PDF', 3, 'page');
    show(view, '/docs/Letters.PDF', 4, 'page');
    answers.get('image 4')!.resolve('data:image/png;base64,FOUR');
    answers.get('page-references 4')!.resolve([{ book: 'JHN', chapter: 3, verse: 16, part: '' }]);
    await settle();
    answers.get('image 3')!.resolve('data:image/png;base64,THREE');
    answers.get('page-references 3')!.resolve([{ book: 'GEN', chapter: 1, verse: 1, part: '' }]);
    await settle();
    expect([view.picture, view.references.map((each) => each.book), view.shown_page?.text]).toEqual(['data:image/png;base64,FOUR', ['JHN'], 'text of page 4']);
    // A failure of a request no longer current stays out of the status line too.
    answers.get('image 1')!.reject('Page picture failed');
    await settle();
    expect(view.status).toBe('');
    expect(bridge.calls.filter((call) => call.cmd === 'library_action').map((call) => (call.args as any).action)).toContain('image');
  });

  test('a document that is no PDF asks for no picture; failures show in the status line', async () => {
    const bridge = install_bridge({
      library_action: ({ action }: any) => {
        if (action === 'pages') throw 'Document is no longer indexed';
        return [];
      },
    });
    const view = new DocumentView({ path: '', page: 1 });
    show(view, '/docs/notes.txt', 2, 'path');
    await settle();
    const actions = bridge.calls.map((call) => (call.args as any).action);
    expect(actions).toEqual(['pages', 'page-references']);
    expect(view.status).toBe('Document is no longer indexed');
  });

  test('only "books-changed" for the shown document reloads it', () => {
    const view = new DocumentView({ path: '/data/builtin/enoch.txt', page: 1 });
    for (const payload of [null, 3, { path: '/data/builtin/jubilees.txt' }, {}]) view.books_changed(payload);
    expect(view.reload).toBe(0);
    view.books_changed({ path: '/data/builtin/enoch.txt' });
    expect(view.reload).toBe(1);
  });

  test('pages turn within the document', async () => {
    install_bridge({ library_action: ({ action }: any) => (action === 'pages' ? pages(3) : []) });
    const view = new DocumentView({ path: '', page: 1 });
    show(view, '/docs/a.pdf', 1, 'path');
    await settle();
    const reached = [0, 2, 3, 9, Number.NaN, 2.7].map((page) => (view.turn_to(page), view.place.page));
    expect(reached).toEqual([1, 2, 3, 3, 1, 2]);
  });
});

describe('library document store', () => {
  beforeEach(() => localStorage.clear());

  test('opening a document stores it for every window and shows the Document pane', () => {
    const opened: unknown[] = [];
    const listener = (event: Event) => opened.push((event as CustomEvent).detail);
    window.addEventListener('study-open', listener);
    open_library_document('/docs/a.pdf', 4);
    window.removeEventListener('study-open', listener);
    expect(JSON.parse(localStorage.getItem(library_document_key)!)).toEqual({ path: '/docs/a.pdf', page: 4 });
    expect(opened).toEqual(['document']);
  });

  test('an unreadable stored value means no document', () => {
    const cases: [string | null, unknown][] = [
      [null, { path: '', page: 1 }],
      ['{', { path: '', page: 1 }],
      ['{"path": 7, "page": "2"}', { path: '', page: 1 }],
      ['{"path": "/docs/b.epub", "page": 0}', { path: '/docs/b.epub', page: 1 }],
      ['{"path": "/docs/b.epub", "page": 12}', { path: '/docs/b.epub', page: 12 }],
    ];
    for (const [text, expected] of cases) expect(parse_library_document(text), String(text)).toEqual(expected);
  });

  test('a document opened in another window is shown here too', () => {
    open_library_document('/docs/c.docx', 2);
    const other = (key: string, value: string | null) => window.dispatchEvent(new StorageEvent('storage', { key, newValue: value }));
    other('search-history', '["love"]');
    other(library_document_key, null);
    expect({ ...library_document }).toEqual({ path: '/docs/c.docx', page: 2 });
    other(library_document_key, JSON.stringify({ path: '/docs/d.pdf', page: 5 }));
    expect({ ...library_document }).toEqual({ path: '/docs/d.pdf', page: 5 });
  });

  test('forgetting a document empties the pane only when it shows that document', () => {
    open_library_document('/builtin/enoch.txt', 3);
    forget_library_document('/builtin/jubilees.txt');
    expect({ ...library_document }).toEqual({ path: '/builtin/enoch.txt', page: 3 });
    forget_library_document('/builtin/enoch.txt');
    expect([{ ...library_document }, JSON.parse(localStorage.getItem(library_document_key)!)]).toEqual([
      { path: '', page: 1 },
      { path: '', page: 1 },
    ]);
  });
});

describe('conversion wizard', () => {
  let view: DocumentView;
  let drafted: DraftEntry[];
  let converted: any[];
  let refuse: string | null;
  let events: string[];
  const review_events = ['document-review', 'document-review-close'];
  const record = (event: Event) => events.push(event.type);
  afterEach(() => {
    for (const name of review_events) window.removeEventListener(name, record);
  });
  beforeEach(async () => {
    drafted = [row(1, 'Genesis 1:1'), row(1, 'Genesis 1:2'), row(2, 'Genesis 1:3', true)];
    converted = [];
    refuse = null;
    events = [];
    for (const name of review_events) window.addEventListener(name, record);
    install_bridge({
      module_catalog: () => ({ built_in: [], modules: [], refused: [] }),
      library_action: ({ action, args }: any) => {
        if (action === 'pages') return pages(3);
        if (action === 'draft') return structuredClone(drafted);
        if (action === 'convert') {
          converted.push(args);
          if (refuse) throw refuse;
          return '/data/modules/bibles/library-1234.bible';
        }
        return [];
      },
    });
    view = new DocumentView({ path: '', page: 1 });
    show(view, '/docs/bible.txt', 1, 'path');
    await settle();
  });

  async function reviewing() {
    const conversion = view.conversion;
    await conversion.start('bible');
    conversion.title = 'Orchard Bible';
    conversion.review();
    return conversion;
  }

  test('a draft of 450 rows is reviewed in groups of 200', async () => {
    drafted = Array.from({ length: 450 }, (_, index) => row(1, `Genesis 1:${index + 1}`));
    const conversion = await reviewing();
    const seen = [];
    for (const step of [0, 1, 1, 1]) {
      conversion.move_group(step);
      seen.push([group_label(conversion.group_start, conversion.rows.length), conversion.group().length, conversion.index]);
    }
    expect(seen).toEqual([
      ['Entries 1–200 of 450', 200, 0],
      ['Entries 201–400 of 450', 200, 200],
      ['Entries 401–450 of 450', 50, 400],
      ['Entries 401–450 of 450', 50, 400],
    ]);
  });

  test('the stages follow the title, the draft and every row’s check and reference', async () => {
    const conversion = view.conversion;
    await conversion.start('bible');
    expect([conversion.stage, conversion.can_review, events]).toEqual([1, false, ['document-review']]);
    conversion.title = '   ';
    expect(conversion.can_review).toBe(false);
    conversion.title = 'Orchard Bible';
    conversion.review();
    expect(conversion.stage).toBe(2);
    // Row 3 is doubtful; checking it lets the conversion go on.
    expect(conversion.can_continue).toBe(false);
    conversion.select(2);
    expect(view.place.page).toBe(2);
    conversion.set_checked(true);
    expect(conversion.can_continue).toBe(true);
    // A reference of spaces blocks it again.
    conversion.rows[1].reference = '   ';
    conversion.continue_to_save();
    expect([conversion.can_continue, conversion.stage]).toEqual([false, 2]);
    conversion.rows[1].reference = 'Genesis 1:2';
    conversion.continue_to_save();
    expect(conversion.stage).toBe(3);
  });

  test('merging into the previous entry leaves it to be checked again', async () => {
    drafted = [row(1, 'Genesis 1:1'), row(2, 'Genesis 1:2')];
    const conversion = await reviewing();
    conversion.select(1);
    conversion.merge_with_previous();
    expect([conversion.index, conversion.rows.length, conversion.current?.html, conversion.current?.doubtful]).toEqual([
      0,
      1,
      '<p>Genesis 1:1</p><p>Genesis 1:2</p>',
      true,
    ]);
    expect(conversion.can_continue).toBe(false);
    conversion.set_checked(true);
    expect(conversion.can_continue).toBe(true);
  });

  test('adding and removing entries', async () => {
    const conversion = await reviewing();
    conversion.select(1);
    conversion.add_entry();
    expect([conversion.index, { ...conversion.current }]).toEqual([2, { page: 1, reference: '', html: '<p></p>', doubtful: true }]);
    conversion.remove_entry();
    conversion.remove_entry();
    expect([conversion.index, conversion.rows.map((each) => each.reference)]).toEqual([0, ['Genesis 1:1', 'Genesis 1:3']]);
    conversion.remove_entry();
    conversion.remove_entry();
    // The only row removed leaves one empty row to fill.
    expect(conversion.rows.map((each) => ({ ...each }))).toEqual([{ page: 2, reference: '', html: '<p></p>', doubtful: true }]);
  });

  test('no entry is added beyond 40,000', async () => {
    drafted = Array.from({ length: row_limit }, (_, index) => row(1, `Psalm 1:${index + 1}`));
    const conversion = await reviewing();
    conversion.add_entry();
    expect([conversion.rows.length, view.status]).toEqual([row_limit, too_many_entries_text]);
  });

  test('a refused save keeps every edit; a saved one ends the conversion', async () => {
    const conversion = await reviewing();
    conversion.select(2);
    conversion.set_checked(true);
    conversion.rows[0].html = '<p>In the beginning</p>';
    conversion.continue_to_save();
    refuse = 'Reference does not exist in the chosen numbering: Genesis 1:3';
    await conversion.save();
    expect([view.status, conversion.stage, conversion.saving, conversion.rows[0].html]).toEqual([refuse, 3, false, '<p>In the beginning</p>']);
    refuse = null;
    await conversion.save();
    expect(converted[1]).toEqual({ path: '/docs/bible.txt', kind: 'bible', title: 'Orchard Bible', scheme: 'eng', rows: converted[0].rows });
    expect(converted[1].rows[0].html).toBe('<p>In the beginning</p>');
    expect([view.status, conversion.stage, events]).toEqual([
      'Module saved: /data/modules/bibles/library-1234.bible',
      0,
      ['document-review', 'document-review-close'],
    ]);
  });

  test('a draft that arrives after the pane moved to another document is dropped', async () => {
    const waiting = deferred<DraftEntry[]>();
    install_bridge({ library_action: ({ action }: any) => (action === 'draft' ? waiting.promise : action === 'pages' ? pages(1) : []) });
    const started = view.conversion.start('commentary');
    show(view, '/docs/other.pdf', 1, 'path');
    waiting.resolve(drafted);
    await started;
    expect([view.conversion.stage, view.conversion.rows.length, events]).toEqual([0, 0, []]);
  });

  test('another document ends a running review', async () => {
    await reviewing();
    show(view, '/docs/other.pdf', 1, 'path');
    expect([view.conversion.stage, view.conversion.rows.length, events]).toEqual([0, 0, ['document-review', 'document-review-close']]);
  });
});
