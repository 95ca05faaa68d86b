import { describe, expect, test } from 'vitest';
import { study_request, missing_study_response } from './study_requests';
import { word_difference_pieces } from './differences';
import { install_bridge } from './testing/bridge';

const verse = { book: 'JHN', chapter: 3, verse: 16, part: '' };
const outcome = (promise: Promise<unknown>) => promise.then((value) => ({ value }), (error) => ({ error }));

describe('study requests', () => {
  test('of one turn go in one batch, in order; words go alone', async () => {
    const bridge = install_bridge({
      study_batch: () => [
        { value: ['a'], error: null },
        { value: null, error: 'No commentary for this verse' },
      ],
      study_query: () => ['love'],
    });
    const asked = [
      study_request('commentary', 'c', verse),
      study_request('references', 'r', verse),
      study_request('words', 'b', verse, 'G26'),
      study_request('topics', 't', verse),
    ];
    const results = await Promise.all(asked.map(outcome));
    expect(bridge.calls.map((call) => call.cmd)).toEqual(['study_query', 'study_batch']);
    expect(bridge.calls[0].args).toEqual({ action: 'words', key: 'b', reference: verse, query: 'G26' });
    expect((bridge.calls[1].args.requests as { action: string }[]).map((r) => r.action)).toEqual([
      'commentary',
      'references',
      'topics',
    ]);
    expect(results).toEqual([
      { value: ['a'] },
      { error: 'No commentary for this verse' },
      { value: ['love'] },
      { error: missing_study_response },
    ]);

    // The next turn starts a new batch; a failed call rejects all of it with its text.
    bridge.handlers.study_batch = () => {
      throw 'Study queries are not available yet.';
    };
    const failed = await Promise.all([study_request('harmony', 'h', verse), study_request('topics', 't', verse)].map(outcome));
    expect(bridge.count('study_batch')).toBe(2);
    expect(failed).toEqual([
      { error: 'Study queries are not available yet.' },
      { error: 'Study queries are not available yet.' },
    ]);
  });
});

describe('word differences', () => {
  const marked = (source: string, other: string) =>
    word_difference_pieces(source, other)
      .filter((piece) => piece.marked)
      .map((piece) => piece.text);

  test.each([
    ['In the beginning God', 'In beginning God created', ['the']],
    ['God so loved', 'God so loved', []],
    ['God, so loved', 'God so Loved', ['God,', 'loved']],
    ['a  b', '', ['a', 'b']],
  ])('between %s and %s marks %j', (source, other, words) => {
    expect(marked(source, other)).toEqual(words);
  });

  test('keeps the white space of the source as it was', () => {
    expect(word_difference_pieces('a \n b', 'a b').map((piece) => piece.text).join('')).toBe('a \n b');
  });
});
