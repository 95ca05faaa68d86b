// @vitest-environment jsdom
import { describe, expect, test } from 'vitest';
import type { ChapterVerse, VerseRef } from './commands/modules';
import {
  document_records,
  expand_passage_verses,
  initial_range,
  note_plain_text,
  output_file_name,
  passage_rows,
  passage_title,
  range_too_large_text,
  selected_records,
  study_document,
  type StudySources,
} from './passage_output';

const record = (verse: number, markup: string, end = verse, part = ''): ChapterVerse => ({
  reference: { book: 'JHN', chapter: 3, verse, part },
  end_verse: end,
  markup,
  paragraph: false,
  notes: [],
  headings: [],
});

const verse = (number: number, part = ''): VerseRef => ({ book: 'JHN', chapter: 3, verse: number, part });

describe('the passage document', () => {
  test('trims the ends of each verse and gives each heading in the range its own row', () => {
    const psalm = (verse: number, markup: string, headings: string[] = []): ChapterVerse => ({
      ...record(verse, markup),
      reference: { book: 'PSA', chapter: 119, verse, part: '' },
      headings,
    });
    const rows = passage_rows(
      [psalm(1, ' Blessed are  the undefiled \u00a0', ['ALEPH. ', ' ']), psalm(9, '  Wherewithal  ', ['<b>BETH</b>'])],
      'KJV',
    );
    expect(rows).toEqual([['KJV'], ['ALEPH.'], ['Psalms 119:1\nBlessed are  the undefiled'], ['BETH'], ['Psalms 119:9\nWherewithal']]);
  });

  test('gives the first verse the headings of the chapter’s opening record', () => {
    const psalm = (verse: number, markup: string, headings: string[] = []): ChapterVerse => ({ ...record(verse, markup), headings });
    const chapter = [psalm(0, ' <l> </l>', ['ALEPH.']), psalm(1, 'Blessed', ['x']), psalm(2, 'Blessed are they')];
    expect(document_records(chapter, 1, 2).map((r) => r.headings)).toEqual([['ALEPH.', 'x'], []]);
    expect(document_records(chapter, 2, 2).map((r) => r.headings)).toEqual([[]]);
    // The opening record itself in the range gives its headings and no verse row.
    expect(passage_rows(document_records(chapter, 0, 1), 'KJV')).toEqual([['KJV'], ['ALEPH.'], ['x'], ['John 3:1\nBlessed']]);
    expect(chapter[1].headings).toEqual(['x']);
  });
});

describe('the passage range', () => {
  const chapter = [record(0, 'Title'), record(1, 'a'), record(2, 'b', 4), record(5, 'c')];

  test('takes every record that touches the range', () => {
    expect(selected_records(chapter, 3, 3).map((r) => r.reference.verse)).toEqual([2]);
    expect(selected_records(chapter, 0, 1).map((r) => r.reference.verse)).toEqual([0, 1]);
    expect(selected_records(chapter, 7, 5)).toEqual([]);
  });

  test('opens on the selected verse, else the whole chapter, else verse 1', () => {
    expect(initial_range(chapter, 2)).toEqual({ first: 2, last: 2 });
    expect(initial_range(chapter, null)).toEqual({ first: 0, last: 5 });
    expect(initial_range([], null)).toEqual({ first: 1, last: 1 });
  });

  test('expands records into single verses, each once, the part kept on the first', () => {
    expect(expand_passage_verses([record(3, 'x', 5, 'b'), record(4, 'y'), record(5, 'z')])).toEqual([
      verse(3, 'b'),
      verse(4),
      verse(5),
    ]);
    expect(expand_passage_verses([record(1, 'x', 1001)])).toHaveLength(1001);
    expect(() => expand_passage_verses([record(1, 'x', 1002)])).toThrow(range_too_large_text);
  });

  test('titles a passage with an en dash only for a range', () => {
    expect(passage_title('John', 3, 16, 18)).toBe('John 3:16–18');
    expect(passage_title('John', 3, 16, 16)).toBe('John 3:16');
  });
});

describe('note text', () => {
  test.each([
    ['<p>One</p><p>Two<br>lines</p>', 'One\nTwo\nlines'],
    ['<ul><li>a</li><li>b</li></ul>', 'a\nb'],
    ['<table><tr><td>x</td><td>y</td></tr><tr><td>z</td></tr></table>', 'xy\nz'],
    ['<a href="https://example.org">link</a> <img src=x onerror="window.hit=1">text', 'link text'],
    ['<script>window.hit = 1</script><style>p{}</style>kept', 'kept'],
    ['  <h2>Heading</h2>body  ', 'Heading\nbody'],
  ])('%j reads %j', (html, text) => {
    expect(note_plain_text(html)).toBe(text);
    expect((window as { hit?: number }).hit).toBeUndefined();
  });
});

describe('the suggested file name', () => {
  test.each([
    ['Ps 23: The Lord', 'Ps 23- The Lord-2026-03-05'],
    ['John 3:16–18', 'John 3-16-18-2026-03-05'],
    ['בראשית λόγος_x', 'בראשית λόγος_x-2026-03-05'],
    ['a/b.c', 'a-b-c-2026-03-05'],
    ['x'.repeat(80), `${'x'.repeat(75)}-2026-03-05`],
  ])('%j gives %j', (title, name) => expect(output_file_name(title, new Date(2026, 2, 5))).toBe(name));
});

describe('a study export', () => {
  const request = {
    title: 'John 3:1–3',
    records: [record(1, 'a'), record(2, 'b'), record(3, 'c')],
    bible_title: 'KJV',
    bible_key: 'kjv.sqlite',
    scheme: 'eng',
    include_notes: true,
    commentary_key: 'mhc.sqlite',
    commentary_title: 'Matthew Henry',
  };

  function sources(log: string[]): StudySources {
    const items = [
      { id: 'n1', title: 'First', html: '<p>one</p>' },
      { id: 'n2', title: 'Gone', deleted: true },
      { id: 'n3', title: 'Elsewhere' },
      { id: 'n4', title: 'Second', html: 'two<br>lines' },
    ];
    return {
      flush_notes: async () => void log.push('flush'),
      notes_action: async <T,>(action: string, args: Record<string, unknown> = {}) => {
        log.push(action);
        if (action === 'list') return items as T;
        if (action === 'matching') {
          const number = (args.passage as VerseRef).verse;
          return (number === 1 ? [items[3]] : number === 2 ? [items[0], items[3]] : []) as T;
        }
        return items.find((item) => item.id === args.id) as T;
      },
      // One entry covering verses 1 to 3 comes back for each of them.
      study_request: async () => [{ start: verse(1), end: verse(3), markup: 'Whole <b>passage</b>' }],
    };
  }

  test('adds the passage notes in list order, then each commentary entry once', async () => {
    const log: string[] = [];
    const document = await study_document(request, sources(log));
    expect(document).toEqual({
      title: 'John 3:1–3',
      rows: [
        ['KJV'],
        ['John 3:1\na'],
        ['John 3:2\nb'],
        ['John 3:3\nc'],
        ['Note: First\none'],
        ['Note: Second\ntwo\nlines'],
        ['Matthew Henry'],
        ['John 3:1\nWhole passage'],
      ],
    });
    expect(log.slice(0, 2)).toEqual(['flush', 'list']);
  });

  test('without notes or commentary it is the passage alone; a failed request fails it all', async () => {
    const log: string[] = [];
    const plain = await study_document({ ...request, include_notes: false, commentary_key: '' }, sources(log));
    expect(plain.rows).toHaveLength(4);
    expect(log).toEqual([]);
    const failing = { ...sources(log), notes_action: () => Promise.reject('Personal notes are not available yet.') };
    await expect(study_document(request, failing)).rejects.toBe('Personal notes are not available yet.');
  });
});
