import { describe, expect, test } from 'vitest';
import { book_matches, completions, filter_groups, navigator_groups, suggestion_text } from './navigator';
import { book_name } from './books';

const books = (...codes: string[]) => codes.map((code) => ({ code, name: book_name(code), chapters: 3 }));

describe('the navigator', () => {
  test('lists the canon in English or Hebrew order, and the other books after it', () => {
    const english = navigator_groups(null, 'english', []);
    expect(english.map((group) => group.title)).toEqual(['Tanakh', 'Apostolic Writings', 'Pre-Canonical Scriptures']);
    expect(english[0].sections.map((section) => section.title)).toEqual(['Torah', 'History', 'Wisdom', 'Major Prophets', 'Minor Prophets']);
    expect(english[0].sections.flatMap((section) => section.books)).toHaveLength(39);
    expect(english[1].sections.flatMap((section) => section.books)).toHaveLength(27);
    expect(english[0].sections[2].books.map((book) => [book.code, book.chapters])).toEqual([
      ['JOB', 42], ['PSA', 150], ['PRO', 31], ['ECC', 12], ['SNG', 8],
    ]);
    expect(english[2].sections).toEqual([]);
    const hebrew = navigator_groups(null, 'hebrew', []);
    expect(hebrew[0].sections.map((section) => section.title)).toEqual(['Torah', "Prophets (Nevi'im)", 'Writings (Ketuvim)']);
    expect(hebrew[0].sections[2].books.map((book) => book.code).slice(0, 4)).toEqual(['PSA', 'PRO', 'JOB', 'SNG']);
    expect(hebrew[0].sections.flatMap((section) => section.books)).toHaveLength(39);
  });

  test('marks books the shown Bible lacks as missing or held by another Bible', () => {
    const others = [{ key: 'k', name: 'KJV', books: [...books('MAT'), { code: 'TOB', name: '', chapters: 14 }] }];
    const groups = navigator_groups([...books('GEN'), { code: 'PS2', name: 'Psalm 151', chapters: 1 }], 'english', others);
    const find = (code: string) => groups.flatMap((group) => group.sections.flatMap((section) => section.books)).find((book) => book.code === code)!;
    expect(find('GEN')).toEqual({ code: 'GEN', name: 'Genesis', chapters: 3, missing: false });
    expect(find('MAT')).toEqual({ code: 'MAT', name: 'Matthew', chapters: 3, missing: true, holder: { key: 'k', name: 'KJV' } });
    expect(find('EXO')).toEqual({ code: 'EXO', name: 'Exodus', chapters: 40, missing: true });
    expect(groups[2].sections[0].books.map((book) => [book.code, book.name, book.chapters])).toEqual([
      ['PS2', 'Psalm 151', 1],
      ['TOB', 'Tobit', 14],
    ]);
  });

  test.each([
    ['kgs', []],
    ['kings', ['1KI', '2KI']],
    ['1k', ['1KI']],
    ['song', ['SNG']],
    ['  ', null],
  ])('the filter %j matches %j', (filter, codes) => {
    const all = navigator_groups(null, 'english', []);
    const found = filter_groups(all, filter).flatMap((group) => group.sections.flatMap((section) => section.books.map((book) => book.code)));
    if (codes === null) expect(found).toHaveLength(66);
    else expect(found).toEqual(codes);
  });

  test('matches a name, a code or a word of the name from its start', () => {
    expect(book_matches({ code: '1KI', name: '1 Kings' }, '1 ki')).toBe(true);
    expect(book_matches({ code: 'SNG', name: 'Song of Solomon' }, 'solo')).toBe(true);
    expect(book_matches({ code: 'SNG', name: 'Song of Solomon' }, 'olo')).toBe(false);
  });
});

describe('the go-to box', () => {
  test('completes book names from what was typed, at most six', () => {
    expect(completions('1 s', null)).toEqual(['1 Samuel']);
    expect(completions('1   S', null)).toEqual(['1 Samuel']);
    expect(completions('j', null)).toEqual(['Joshua', 'Judges', 'Job', 'Jeremiah', 'Joel', 'Jonah']);
    expect(completions('   ', null)).toEqual([]);
    expect(completions('psalm 1', [{ code: 'PS2', name: 'Psalm 151', chapters: 1 }])).toEqual(['Psalm 151']);
  });

  test('suggests where Enter goes', () => {
    expect(suggestion_text({ book: 'JHN', chapter: 3, verse: 16, end_verse: null }, 'John')).toBe('Go to John 3:16');
    expect(suggestion_text({ book: 'JHN', chapter: 3, verse: 16, end_verse: 18 }, 'John')).toBe('Go to John 3:16–18');
    expect(suggestion_text({ book: 'PS2', chapter: 1, verse: null, end_verse: null }, 'PS2')).toBe('Go to PS2 1');
  });
});
