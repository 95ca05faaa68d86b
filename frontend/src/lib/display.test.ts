import { afterEach, describe, expect, test, vi } from 'vitest';
import { faces_wait_limit_ms, load_text_faces } from './display';

// The workspace is mounted once the faces are in: a face that fails or never answers must not
// keep the window blank.
describe('the first text faces', () => {
  afterEach(() => {
    vi.useRealTimers();
    vi.unstubAllGlobals();
  });

  test.each([
    ['every face loads', () => Promise.resolve([])],
    ['a face fails', () => Promise.reject(new Error('bad font'))],
  ])('the wait ends before the limit when %s', async (_name, load) => {
    vi.useFakeTimers();
    const asked: string[] = [];
    vi.stubGlobal('document', { fonts: { load: (font: string) => (asked.push(font), load()) } });
    let done = false;
    const wait = load_text_faces().then(() => (done = true));
    await vi.advanceTimersByTimeAsync(0);
    expect(done).toBe(true);
    await wait;
    expect(asked).toContain('600 1em "Noto Sans"');
  });

  test('a face that never answers holds the page until the limit only', async () => {
    vi.useFakeTimers();
    vi.stubGlobal('document', { fonts: { load: () => new Promise(() => {}) } });
    let done = false;
    void load_text_faces().then(() => (done = true));
    await vi.advanceTimersByTimeAsync(faces_wait_limit_ms - 1);
    expect(done).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(done).toBe(true);
  });
});
