import { describe, expect, test } from 'vitest';
import { by_book, clean_cell, export_line, is_searchable, page_count, page_limit, PageWalk, push_history_text, read_history } from './search_results';

// Runs one page over modules with the given totals, as the pane does: each module answers
// the hits of the window it is asked for.
function run_page(totals: number[], page: number, limit: number) {
  const walk = new PageWalk(page * limit, limit);
  return totals.map((total) => {
    const asked = walk.window();
    const count = Math.max(0, Math.min(asked.limit, total - asked.offset));
    const kept = walk.take(total, Array.from({ length: count }, (_, index) => asked.offset + index));
    return { asked, shown: kept.length };
  });
}

describe('paging across modules', () => {
  test('two modules of 150 and 500 results at 200 a page', () => {
    expect(run_page([150, 500], 0, 200)).toEqual([
      { asked: { offset: 0, limit: 200 }, shown: 150 },
      { asked: { offset: 0, limit: 50 }, shown: 50 },
    ]);
    expect(run_page([150, 500], 1, 200)).toEqual([
      { asked: { offset: 200, limit: 200 }, shown: 0 },
      { asked: { offset: 50, limit: 200 }, shown: 200 },
    ]);
    expect(run_page([150, 500], 3, 200).map((module) => module.shown)).toEqual([0, 50]);
    expect(page_count(650, 200)).toBe(4);
  });

  test('a full page keeps later modules to their counts', () => {
    const walk = new PageWalk(0, 2);
    expect(walk.take(5, ['a', 'b'])).toEqual(['a', 'b']);
    expect(walk.window()).toEqual({ offset: 0, limit: 1 });
    expect(walk.take(3, ['c'])).toEqual([]);
  });

  test.each([
    [0, 200], ['', 200], [undefined, 200], [5000, 1000], [-3, 1], [12.9, 12], [1, 1],
  ])('results per page %s searches with %s', (value, limit) => {
    expect(page_limit(value)).toBe(limit);
  });

  test('page counts', () => {
    expect(page_count(0, 200)).toBe(1);
    expect(page_count(200, 200)).toBe(1);
    expect(page_count(201, 200)).toBe(2);
    expect(page_count(201, undefined)).toBe(2);
  });
});

describe('search history', () => {
  test('an equal text moves to the front; the 21st drops the oldest', () => {
    let history: string[] = [];
    for (let index = 0; index < 21; index += 1) history = push_history_text(history, `word${index}`);
    expect(history.length).toBe(20);
    expect(history[0]).toBe('word20');
    expect(history).not.toContain('word0');
    expect(push_history_text(['love', 'grace'], 'love')).toEqual(['love', 'grace']);
  });

  test('unreadable storage is ignored and non-texts dropped', () => {
    expect(read_history('{not json')).toEqual([]);
    expect(read_history('{"a":1}')).toEqual([]);
    expect(read_history('["love", 3, null, "grace"]')).toEqual(['love', 'grace']);
    expect(read_history(null)).toEqual([]);
  });
});

describe('export lines', () => {
  test.each([
    ['=SUM(A1)', "'=SUM(A1)"], ['+1', "'+1"], ['-x', "'-x"], ['@cmd', "'@cmd"],
    ['a\t\tb\r\nc', 'a b c'], ['\n=x', " =x"], ['plain', 'plain'],
  ])('cell %j becomes %j', (value, cleaned) => {
    expect(clean_cell(value)).toBe(cleaned);
  });

  test('plain lines keep a leading equals sign and replace line breaks', () => {
    expect(export_line('KJV', 'John 3:16', '=For\tGod\nso', false)).toBe('KJV — John 3:16 — =For God so');
    expect(export_line('KJV', 'John 3:16', '=For\tGod\nso', true)).toBe("KJV\tJohn 3:16\t'=For God so");
  });
});

describe('modules and books', () => {
  const of_kind = (kind: string, books: number) => ({
    key: kind,
    metadata: { id: kind, kind, title: kind, short_name: '', language: 'en', direction: 'ltr', versification: 'eng' },
    books: Array.from({ length: books }, () => ({ code: 'GEN', name: 'Genesis', chapters: 50 })),
  });

  test('searchable kinds, and a book only with a book list', () => {
    const cases: [string, number, boolean][] = [
      ['bible', 0, true],
      ['commentary', 1, true],
      ['dictionary', 0, true],
      ['lexicon', 0, true],
      ['book', 1, true],
      ['book', 0, false],
      ['devotional', 3, false],
    ];
    for (const [kind, books, searchable] of cases) expect(is_searchable(of_kind(kind, books)), `${kind} ${books}`).toBe(searchable);
  });

  test('hits group by book in order of first appearance', () => {
    const hit = (book: string, verse: number) => ({ reference: { book }, verse });
    expect(by_book([hit('JHN', 1), hit('GEN', 2), hit('JHN', 3), hit('', 4)])).toEqual([
      ['JHN', [hit('JHN', 1), hit('JHN', 3)]],
      ['GEN', [hit('GEN', 2)]],
      ['', [hit('', 4)]],
    ]);
  });
});
