// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { failure_prefix, paused_text, retrying_text, save_failure } from './note_session.svelte';
import { flush_notes, forget_sessions, local_date, new_note, open_session, sessions, track_editor_task } from './notes_store.svelte';
import { install_bridge, type FakeBridge } from './testing/bridge';
import type { NoteItem } from './commands/notes';

describe('save failures', () => {
  // Retrying cannot mend a note that is too large, malformed or stale; anything else may pass.
  test.each([
    ['The note is too large to save.', false],
    ['Note is TOO LARGE', false],
    ['Invalid note colour', false],
    ['Unknown note kind', false],
    ['This note changed in another window. Keep this text and reopen the saved note before merging.', false],
    ['A deleted note cannot change its kind', false],
    ['database is locked', true],
    ['poisoned lock: another task failed inside', true],
  ])('%s', (message, retry) => {
    const failure = save_failure(message);
    expect(failure.retry).toBe(retry);
    expect(failure.status).toBe(failure_prefix + message + (retry ? retrying_text : paused_text));
  });
});

describe('note sessions', () => {
  let bridge: FakeBridge;
  let stored: NoteItem[];
  let answer: (item: NoteItem) => NoteItem | Promise<NoteItem>;

  beforeEach(() => {
    vi.useFakeTimers();
    stored = [];
    answer = (item) => ({ ...item, revision: item.revision + 1, changed: 1000 });
    bridge = install_bridge({
      notes_action: ({ action, args }) => {
        if (action !== 'save') throw 'Unknown notes action';
        const item = (args as { item: NoteItem }).item;
        stored.push(structuredClone(item));
        return answer(item);
      },
    });
  });
  afterEach(() => {
    forget_sessions();
    vi.useRealTimers();
  });

  const saves = () => bridge.count('notes_action');

  test('saves 1,500 ms after the last change, once', async () => {
    const session = open_session(new_note('topic'));
    session.change({ html: '<p>a</p>' });
    await vi.advanceTimersByTimeAsync(1000);
    session.change({ html: '<p>ab</p>' });
    await vi.advanceTimersByTimeAsync(1499);
    expect(saves()).toBe(0);
    expect(session.status).toBe('Saving…');
    await vi.advanceTimersByTimeAsync(1);
    expect(saves()).toBe(1);
    expect(stored[0].html).toBe('<p>ab</p>');
    expect(session.dirty).toBe(false);
    expect(session.status).toBe('Saved');
    expect(session.item.revision).toBe(1);
  });

  test('typing during a save keeps the session dirty and saves again', async () => {
    let release!: () => void;
    answer = (item) => new Promise((resolve) => (release = () => resolve({ ...item, revision: item.revision + 1, changed: 1 })));
    const session = open_session(new_note('topic'));
    session.change({ html: '<p>first</p>' });
    const flushed = session.flush();
    await vi.advanceTimersByTimeAsync(0);
    session.change({ html: '<p>second</p>' });
    const again = session.flush();
    release();
    await vi.advanceTimersByTimeAsync(0);
    release();
    await Promise.all([flushed, again]);
    expect(stored.map((item) => item.html)).toEqual(['<p>first</p>', '<p>second</p>']);
    // The second save carries the revision the first one got: no conflict with itself.
    expect(stored[1].revision).toBe(1);
    expect(session.dirty).toBe(false);
  });

  test('an ordinary failure keeps the text and retries after 5,000 ms', async () => {
    answer = () => {
      throw 'database is locked';
    };
    const session = open_session(new_note('topic'));
    session.change({ html: '<p>kept</p>' });
    await expect(session.flush()).rejects.toBe('database is locked');
    expect(session.dirty).toBe(true);
    expect(session.item.html).toBe('<p>kept</p>');
    expect(session.status).toBe(`${failure_prefix}database is locked${retrying_text}`);
    answer = (item) => ({ ...item, revision: 1, changed: 2 });
    await vi.advanceTimersByTimeAsync(4999);
    expect(saves()).toBe(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(saves()).toBe(2);
    expect(session.status).toBe('Saved');
  });

  test('a note too large is not retried until saved again by hand', async () => {
    answer = () => {
      throw 'The note is too large to save.';
    };
    const session = open_session(new_note('topic'));
    session.change({ html: 'x'.repeat(100) });
    await expect(session.flush()).rejects.toBeTruthy();
    await vi.advanceTimersByTimeAsync(60000);
    expect(saves()).toBe(1);
    expect(session.status.endsWith(paused_text)).toBe(true);
  });

  test('flush_notes waits for insertions, saves every session and forgets the clean ones', async () => {
    const one = open_session(new_note('topic'));
    const two = open_session(new_note('journal'));
    one.change({ title: 'one' });
    let insert!: () => void;
    track_editor_task(new Promise<void>((resolve) => (insert = resolve)).then(() => two.change({ title: 'two' })));
    const flushed = flush_notes();
    await vi.advanceTimersByTimeAsync(0);
    expect(saves()).toBe(0);
    insert();
    await flushed;
    expect(stored.map((item) => item.title).sort()).toEqual(['one', 'two']);
    expect(sessions.size).toBe(0);
  });

  test('flush_notes passes a failure on and keeps that session', async () => {
    answer = () => {
      throw 'This note changed in another window. Keep this text and reopen the saved note before merging.';
    };
    const session = open_session(new_note('study'));
    session.change({ html: '<p>mine</p>' });
    await expect(flush_notes()).rejects.toMatch(/changed in another window/);
    expect(sessions.get(session.item.id)).toBe(session);
  });
});

test('a journal entry is dated by the local calendar', () => {
  // 23:30 on 31 December local time is already 1 January in UTC east of here, and the reverse
  // west of it; the local fields are what the user sees on the calendar.
  const late = new Date(2026, 11, 31, 23, 30);
  expect(local_date(late)).toBe('2026-12-31');
  const early = new Date(2027, 0, 1, 0, 15);
  expect(local_date(early)).toBe('2027-01-01');
});
