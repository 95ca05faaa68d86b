// @vitest-environment jsdom
import { afterEach, expect, test } from 'vitest';
import { about, close_about, failed_text, loading_text, open_about, use_notices_loader } from './about.svelte';
import { row_count } from '../../lib/compact_header';

afterEach(() => {
  use_notices_loader(null);
  close_about();
});

test('the notices load at every opening, and a failed load leaves the dialog usable', async () => {
  const answers: (() => Promise<string>)[] = [() => Promise.reject(new Error('gone')), () => Promise.resolve('MuPDF\nTesseract')];
  let loads = 0;
  use_notices_loader(() => answers[loads++]());
  const first = open_about();
  expect(about).toMatchObject({ open: true, notices: loading_text });
  await first;
  expect(about.notices).toBe(failed_text);
  close_about();
  await open_about();
  expect(about.notices).toBe('MuPDF\nTesseract');
  expect(loads).toBe(2);
});

test('a slow load of an earlier opening does not replace a later one', async () => {
  let release_slow!: (text: string) => void;
  const replies = [new Promise<string>((resolve) => (release_slow = resolve)), Promise.resolve('new')];
  let loads = 0;
  use_notices_loader(() => replies[loads++]);
  const slow = open_about();
  close_about();
  await open_about();
  release_slow('old');
  await slow;
  expect(about.notices).toBe('new');
});

test.each([
  { name: 'nothing', boxes: [], rows: 0 },
  // A row centres boxes of different heights: their tops differ by more than a few pixels.
  { name: 'one centred row', boxes: [[8, 42], [11, 39], [25, 25], [16, 34]], rows: 1 },
  { name: 'a wrapped box', boxes: [[8, 42], [11, 39], [51, 77]], rows: 2 },
  { name: 'three rows in any order', boxes: [[100, 130], [0, 30], [50, 80], [5, 25]], rows: 3 },
])('$name stands on $rows rows', ({ boxes, rows }) => {
  expect(row_count(boxes.map(([top, bottom]) => ({ top, bottom })))).toBe(rows);
});
