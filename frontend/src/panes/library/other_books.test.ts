// @vitest-environment jsdom
import { beforeEach, describe, expect, test } from 'vitest';
import { OtherBooksReader } from './other_books.svelte';
import { reader } from '../../lib/stores.svelte';
import { install_bridge, settle } from '../../lib/testing/bridge';
import type { InstalledModule } from '../../lib/commands/modules';
import type { StudyRequest } from '../../lib/commands/study';

const module = (id: string, kind: string): InstalledModule => ({
  key: `/data/modules/${kind}s/${id}.${kind}`,
  metadata: { id, kind, title: `${id} title`, short_name: id, language: 'en', direction: 'ltr', versification: 'eng' },
  books: [],
});

const devotional = module('mornings', 'devotional');
const harmony = module('gospels', 'harmony');
const map = module('lands', 'map');
const book = module('pilgrim', 'book');
const bible = module('web', 'bible');

// Answers every study request from a table; records each batch.
function study_bridge(answer: (request: StudyRequest) => unknown) {
  const batches: StudyRequest[][] = [];
  const bridge = install_bridge({
    study_batch: ({ requests }: any) => {
      batches.push(requests);
      return requests.map((request: StudyRequest) => {
        try {
          return { value: answer(request), error: null };
        } catch (error) {
          return { value: null, error: String(error) };
        }
      });
    },
  });
  return { bridge, batches };
}

async function shown(books: OtherBooksReader) {
  books.load_keys(books.shown_key);
  await settle();
  await settle();
  await books.load_entry(books.shown, books.entry_key, books.bible_key);
  await settle();
}

describe('other-books reader', () => {
  beforeEach(() => {
    reader.modules = [bible, book, devotional, harmony, map, module('kjv-notes', 'commentary')];
  });

  test('only books, devotionals, harmonies and maps are offered; the first is shown', () => {
    const books = new OtherBooksReader();
    expect([books.modules.map((each) => each.metadata.id), books.shown_key, books.bible_key]).toEqual([['pilgrim', 'mornings', 'gospels', 'lands'], book.key, bible.key]);
    books.chosen = '/data/modules/books/gone.book';
    expect(books.shown_key).toBe(book.key);
  });

  test('a devotional is read by month and day, and a day it lacks asks for nothing', async () => {
    const { batches } = study_bridge((request) => (request.action === 'keys' ? ['01-01', '02-28', '12-25'] : `<p>entry ${request.query}</p>`));
    const books = new OtherBooksReader();
    books.chosen = devotional.key;
    books.date = '2028-12-25';
    await shown(books);
    expect([books.entry_key, books.entry, books.no_entry_for_date]).toEqual(['12-25', '<p>entry 12-25</p>', false]);
    books.date = '2028-02-29';
    const asked = batches.length;
    await books.load_entry(books.shown, books.entry_key, books.bible_key);
    expect([books.entry, books.no_entry_for_date, batches.length]).toEqual(['', true, asked]);
  });

  test('a harmony reads all its passages from the chosen Bible in one batch', async () => {
    const { batches } = study_bridge((request) => {
      if (request.action === 'keys') return ['Baptism of Jesus'];
      if (request.action === 'resource') return { title: 'Baptism of Jesus', picture: '', markup: '', passages: ['Matt 3:13-17', 'Mark 1:9-11', 'Tob 1:1'] };
      if (request.action === 'harmony-passage') return request.query === 'Tob 1:1' ? [] : [{ markup: `<p>${request.query}</p>` }];
      throw 'unexpected';
    });
    const books = new OtherBooksReader();
    books.chosen = harmony.key;
    await shown(books);
    const last = batches.at(-1)!;
    expect(last.map((request) => [request.action, request.key, request.query])).toEqual([
      ['harmony-passage', bible.key, 'Matt 3:13-17'],
      ['harmony-passage', bible.key, 'Mark 1:9-11'],
      ['harmony-passage', bible.key, 'Tob 1:1'],
    ]);
    expect(books.passages.map((passage) => [passage.reference, passage.verses.length])).toEqual([
      ['Matt 3:13-17', 1],
      ['Mark 1:9-11', 1],
      ['Tob 1:1', 0],
    ]);
  });

  test('a harmony with no Bible shows its record and asks for no passages', async () => {
    reader.modules = [harmony];
    const { batches } = study_bridge((request) => (request.action === 'keys' ? ['Baptism'] : { title: 'Baptism', picture: '', markup: '', passages: ['Matt 3:13'] }));
    const books = new OtherBooksReader();
    await shown(books);
    expect([books.bible_key, books.resource?.title, books.passages, batches.flat().some((request) => request.action === 'harmony-passage')]).toEqual(['', 'Baptism', [], false]);
  });

  test('a map keeps its picture; another entry sets the zoom back to 100', async () => {
    study_bridge((request) =>
      request.action === 'keys' ? ['Galilee', 'Judea'] : { title: request.query, picture: 'data:image/png;base64,AA==', markup: '<p>Capernaum</p>', passages: [] },
    );
    const books = new OtherBooksReader();
    books.chosen = map.key;
    await shown(books);
    books.zoom = 300;
    books.chosen_key = 'Judea';
    await books.load_entry(books.shown, books.entry_key, books.bible_key);
    expect([books.resource?.title, books.resource?.picture, books.zoom]).toEqual(['Judea', 'data:image/png;base64,AA==', 100]);
  });

  test('a reply for a module no longer shown is dropped, and failures show as the status', async () => {
    let answer_keys: (keys: string[]) => void = () => {};
    install_bridge({
      study_batch: ({ requests }: any) =>
        requests[0].key === book.key
          ? new Promise((resolve) => (answer_keys = (keys) => resolve([{ value: keys, error: null }])))
          : [{ value: null, error: 'This module is no longer installed' }],
    });
    const books = new OtherBooksReader();
    books.load_keys(book.key);
    await settle();
    books.chosen = map.key;
    books.load_keys(books.shown_key);
    await settle();
    answer_keys(['Chapter 1']);
    await settle();
    expect([books.keys, books.chosen_key, books.error]).toEqual([[], '', 'This module is no longer installed']);
  });
});
