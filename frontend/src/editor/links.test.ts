import { describe, expect, test } from 'vitest';
import { link_target } from './links';
import { find_verse_mentions } from './verse_mentions';
import { find_matches, next_match } from './find';
import { Schema } from '@tiptap/pm/model';

describe('link targets', () => {
  // The opener of web addresses refuses an upper-case scheme, so the scheme is lower-cased
  // before the call; the rest of the address stays as typed.
  test.each([
    ['HTTP://Example.org/Path', { kind: 'web', url: 'http://Example.org/Path' }],
    ['Https://x.org', { kind: 'web', url: 'https://x.org' }],
    ['Mailto:Someone@Example.org', { kind: 'web', url: 'mailto:Someone@Example.org' }],
    ['http:relative', { kind: 'none' }],
    ['tamsel:John%203%3A16', { kind: 'passage', text: 'John 3:16' }],
    ['tamsel:%E0%A4%A', { kind: 'none' }],
    ['strong:H7225', { kind: 'strong', number: 'H7225' }],
    ['javascript:alert(1)', { kind: 'none' }],
    ['ftp://host/file', { kind: 'none' }],
  ])('%s', (href, target) => expect(link_target(href)).toEqual(target));
});

// Any short word before chapter:verse counts as a mention; the reference parser then decides.
test('verse mentions: book names, short forms and ranges, but no bare numbers', () => {
  const text = 'see John 3:16 and ps 23:1, also 1 Cor 13:4-7 or Song of Solomon 2:1; 3:16 alone, or is 4:2';
  const at = (mention: string) => ({ index: text.indexOf(mention), text: mention });
  expect(find_verse_mentions(text)).toEqual([at('John 3:16'), at('ps 23:1'), at('1 Cor 13:4-7'), at('Song of Solomon 2:1'), at('is 4:2')]);
});

describe('find in a note', () => {
  const schema = new Schema({
    nodes: { doc: { content: 'block+' }, paragraph: { group: 'block', content: 'text*' }, text: {} },
    marks: { bold: {} },
  });
  const bold = schema.marks.bold.create();
  // "one two one" then "one": the second match runs across a bold word's edge.
  const doc = schema.node('doc', null, [
    schema.node('paragraph', null, [schema.text('one tw'), schema.text('o on', [bold]), schema.text('e')]),
    schema.node('paragraph', null, [schema.text('one')]),
  ]);

  test('matches run across marks, never across paragraphs, and the search wraps', () => {
    const matches = find_matches(doc, 'one');
    expect(matches).toEqual([
      { from: 1, to: 4 },
      { from: 9, to: 12 },
      { from: 14, to: 17 },
    ]);
    expect(find_matches(doc, 'oneone')).toEqual([]);
    expect(next_match(matches, 5)).toEqual({ from: 9, to: 12 });
    expect(next_match(matches, 17)).toEqual({ from: 1, to: 4 });
    expect(next_match([], 0)).toBeNull();
  });
});
