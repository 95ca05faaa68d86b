// @vitest-environment jsdom
import { describe, expect, test } from 'vitest';
import { covers, highlight_colour, is_drag, note_marker_text, tagged_word, text_colour, verse_shape, type MappedItem } from './bible_pane';
import { format_passage, verse_number_text } from './passage';
import type { ChapterVerse } from './commands/modules';

const record = (verse: number, markup: string, end = verse, part = ''): ChapterVerse => ({
  reference: { book: 'JHN', chapter: 3, verse, part },
  end_verse: end,
  markup,
  paragraph: false,
  notes: [],
  headings: [],
});

describe('the Bible pane', () => {
  test('a record covering 3 to 5 reads 3–5 and holds any of them; verse 0 holds none', () => {
    const range = record(3, 'x', 5);
    expect(verse_number_text(range)).toBe('3–5');
    expect([2, 3, 4, 5, 6, null].map((verse) => covers(range, verse))).toEqual([false, true, true, true, false, false]);
    expect(verse_number_text(record(7, 'x', 7, 'b'))).toBe('7b');
  });

  test.each([
    ['#ffe08a', '#14202c'],
    ['#203040', '#ffffff'],
    ['#FFFFFF', '#14202c'],
    ['yellow', ''],
    ['#fff', ''],
  ])('a highlight %s gets the text colour %j', (colour, text) => expect(text_colour(colour)).toBe(text));

  test('a highlight takes its label’s colour unless that label is gone', () => {
    const highlight: MappedItem = { id: 'h', kind: 'highlight', color: '#ffe08a', label: 'l1' };
    const label: MappedItem = { id: 'l1', kind: 'label', color: '#203040' };
    expect(highlight_colour([highlight], [highlight, label])).toBe('#203040');
    expect(highlight_colour([highlight], [highlight, { ...label, deleted: true }])).toBe('#ffe08a');
    expect(highlight_colour([highlight], [highlight])).toBe('#ffe08a');
    expect(highlight_colour([{ id: 's', kind: 'study' }], [])).toBe('');
  });

  test('only a rendered word with a Strong’s number inside the chapter is a tagged word', () => {
    // The page root carries the Strong's display setting under the same attribute name.
    document.documentElement.dataset.strong = 'hover';
    document.body.innerHTML = `
      <div class="chapter"><span class="verse"><sup class="verse-number">2</sup><span class="verse-text">And
        <span class="markup-w" data-strong="H776 H853"><i class="markup-i">earth</i></span>
        <span class="markup-w" title="x">void</span><button class="note-marker">1</button></span></span></div>
      <span class="markup-w outside" data-strong="G26">love</span>`;
    const chapter = document.querySelector('.chapter')!;
    const word = chapter.querySelector('[data-strong]');
    const cases: [string, EventTarget | null, Element | null][] = [
      ['the word', word, word],
      ['an element inside the word', chapter.querySelector('.markup-i'), word],
      ['the verse number', chapter.querySelector('.verse-number'), null],
      ['a footnote marker', chapter.querySelector('.note-marker'), null],
      ['a word without a valid number', chapter.querySelector('[title="x"]'), null],
      ['the verse text', chapter.querySelector('.verse-text'), null],
      ['the chapter itself', chapter, null],
      ['a word outside the chapter', document.querySelector('.outside'), null],
      ['no element', document.createTextNode('x'), null],
    ];
    for (const [what, target, expected] of cases) expect(tagged_word(target, chapter), what).toBe(expected);
  });

  test.each([
    ['prose', 'And God <w strong="H559">said</w>', { poetry: false, stanza: false }],
    ['a line', '  <l>  The LORD is my shepherd </l> ', { markup: '  <l>  The LORD is my shepherd </l> ', poetry: true, stanza: false }],
    ['an empty line', '<l/>', { poetry: true, stanza: false }],
    ['a stanza break before a line', ' <br/>  <l> The ungodly </l>', { markup: '  <l> The ungodly </l>', poetry: true, stanza: true }],
    ['two breaks before a line', '<br/><br />\n<l>x</l>', { markup: '\n<l>x</l>', poetry: true, stanza: true }],
    ['a break before prose', '<br/>Selah', { markup: '<br/>Selah', poetry: false, stanza: false }],
    ['a line after prose', 'Blessed <l>is</l>', { poetry: false, stanza: false }],
    ['an element whose name begins with l', '<lemma>x</lemma>', { poetry: false, stanza: false }],
  ])('a verse of %s has the shape %j', (_, markup, shape) => {
    expect(verse_shape(markup)).toEqual({ markup, ...shape });
  });

  test('an empty note marker shows its position; a drag needs 6 pixels', () => {
    expect([note_marker_text('', 1), note_marker_text('a', 0)]).toEqual(['2', 'a']);
    expect([is_drag(3, 4), is_drag(5, 0), is_drag(6, 0)]).toEqual([false, false, true]);
  });
});

describe('verses as text', () => {
  const verses = [record(16, '<red>For God so loved</red> the world'), record(17, 'For God sent')];

  test.each([
    [{ reference: 'before', numbers: true, bible: true }, 'John 3:16–17 — KJV\n16 For God so loved the world\n17 For God sent'],
    [{ reference: 'after', numbers: false, bible: true }, 'For God so loved the world\nFor God sent\nJohn 3:16–17 — KJV'],
    [{ reference: 'none', numbers: true, bible: true }, '16 For God so loved the world\n17 For God sent\nKJV'],
    [{ reference: 'none', numbers: true, bible: false }, '16 For God so loved the world\n17 For God sent'],
  ] as const)('in the format %j', (format, text) => {
    expect(format_passage(verses, 'John', 'KJV', format)).toBe(text);
  });

  test('a heading record gives the chapter alone, a range its span, nothing gives nothing', () => {
    const format = { reference: 'before', numbers: true, bible: false } as const;
    expect(format_passage([record(0, 'Title'), record(1, 'a')], 'Psalms', '', format)).toBe('Psalms 3\nTitle\n1 a');
    expect(format_passage([record(3, 'x', 5)], 'John', '', format)).toBe('John 3:3–5\n3–5 x');
    expect(format_passage([], 'John', 'KJV', format)).toBe('');
  });
});
