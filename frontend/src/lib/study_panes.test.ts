import { describe, expect, test } from 'vitest';
import type { InstalledModule } from './commands/modules';
import { word_difference_pieces } from './differences';
import {
  commentary_modules,
  dictionary_modules,
  difference_pair,
  numbering_unknown,
  page_of,
  shown_columns,
} from './study_panes';

const module = (key: string, kind: string, title = key, short_name = key, versification = 'eng'): InstalledModule => ({
  key,
  metadata: { id: key, kind, title, short_name, language: 'en', direction: 'ltr', versification },
  books: [],
});

const marked = (source: string, other: string) =>
  word_difference_pieces(source, other).filter((piece) => piece.marked).map((piece) => piece.text);

describe('word differences', () => {
  test.each([
    ['In the beginning God', 'In beginning God created', ['the']],
    ['In beginning God created', 'In the beginning God', ['created']],
    ['God, the Word', 'God the Word', ['God,']],
    ['love Love', 'love', ['Love']],
    ['a b a', 'a', ['b', 'a']],
    ['same words here', 'same words here', []],
    ['', 'anything', []],
    ['every word', '', ['every', 'word']],
  ])('%j against %j marks %j', (source, other, expected) => {
    expect(marked(source, other)).toEqual(expected);
  });

  test('white space between words is kept as it was', () => {
    expect(word_difference_pieces('a  b\nc', 'a c').map((piece) => piece.text).join('')).toBe('a  b\nc');
  });
});

describe('difference pair', () => {
  const keys = ['kjv', 'web', 'asv'];
  test.each([
    [['', '', 'web'], ['web', 'kjv']],
    [['asv', '', 'web'], ['asv', 'kjv']],
    [['asv', 'asv', 'web'], ['asv', 'kjv']],
    [['gone', 'web', 'gone'], ['kjv', 'web']],
    // The second becoming the first moves the second to the first other entry.
    [['web', 'web', 'kjv'], ['web', 'kjv']],
  ])('choices %j give %j', ([first, second, current], expected) => {
    expect(difference_pair(keys, first, second, current)).toEqual(expected);
  });
});

describe('parallel columns', () => {
  test('entries that are no installed Bible show the Bible at their position', () => {
    expect(shown_columns(['b', 'gone', '', 'gone'], ['a', 'b', 'c'])).toEqual(['b', 'b', 'c', 'a']);
    expect(shown_columns(['x', ''], [])).toEqual(['', '']);
  });

  test('the numbering notice shows only where correspondence is not known', () => {
    const current = module('kjv', 'bible', 'KJV', 'KJV', 'eng');
    const cases: [string, string, boolean][] = [
      ['org', 'eng', false],
      ['vrs:custom', 'eng', false],
      ['source-specific', 'eng', true],
      ['eng', 'source-specific', true],
      ['', 'eng', false],
    ];
    for (const [column, scheme, shown] of cases)
      expect(numbering_unknown(module('other', 'bible', 'O', 'O', column), { ...current, metadata: { ...current.metadata, versification: scheme } })).toBe(shown);
    expect(numbering_unknown(current, { ...current, metadata: { ...current.metadata, versification: 'odd' } })).toBe(false);
  });
});

describe('study modules and pages', () => {
  test('the cross-reference source serves no commentary view', () => {
    const modules = [
      module('tsk', 'commentary', 'Treasury of Scripture Knowledge', 'X'),
      module('t2', 'commentary', 'Other', 'TSK'),
      module('mhc', 'commentary', 'Concise', 'MHC'),
    ];
    expect(commentary_modules(modules).map((entry) => entry.key)).toEqual(['mhc']);
    expect(commentary_modules(modules.slice(0, 2))).toEqual([]);
  });

  test('topic views take topics, books and the topical Bible', () => {
    const modules = [module('/m/Nave.dictionary', 'dictionary'), module('s', 'lexicon'), module('t', 'topics'), module('b', 'book')];
    expect(dictionary_modules(modules, false).map((entry) => entry.key)).toEqual(['/m/Nave.dictionary', 's']);
    expect(dictionary_modules(modules, true).map((entry) => entry.key)).toEqual(['/m/Nave.dictionary', 't', 'b']);
  });

  test('25 references make pages of 12, 12 and 1', () => {
    const list = Array.from({ length: 25 }, (_, index) => index);
    expect([0, 1, 2].map((page) => page_of(list, page, 12).items.length)).toEqual([12, 12, 1]);
    expect(page_of(list, 2, 12).pages).toBe(3);
    expect(page_of(list, 9, 12).page).toBe(2);
    expect(page_of([], 0, 12)).toEqual({ items: [], page: 0, pages: 1 });
  });
});
