import { afterEach, describe, expect, test, vi } from 'vitest';
import { drop_undo, push_undo, shown_undo, undo_entries, undo_last, undo_view } from './undo.svelte';

const entry = (key: string, log: string[]) => ({
  key,
  label: `${key} tab closed`,
  restore: () => log.push(`restore ${key}`),
  drop: () => log.push(`drop ${key}`),
});

afterEach(() => {
  drop_undo();
  vi.useRealTimers();
});

describe('the undo list', () => {
  test('keeps ten: the eleventh push drops the oldest and runs its drop', () => {
    const log: string[] = [];
    for (let i = 1; i <= 11; i += 1) push_undo(entry(`pane:${i}`, log));
    expect(log).toEqual(['drop pane:1']);
    expect(undo_entries().map((e) => e.key)).toEqual(Array.from({ length: 10 }, (_, i) => `pane:${i + 2}`));
    expect(undo_last()).toBe(true);
    expect(log.at(-1)).toBe('restore pane:11');
  });

  test('a push with a key already listed replaces the older entry', () => {
    const log: string[] = [];
    push_undo(entry('bible:a', log));
    push_undo(entry('pane:notes', log));
    push_undo({ ...entry('bible:a', log), label: 'again' });
    expect(undo_entries().map((e) => [e.key, e.label])).toEqual([['pane:notes', 'pane:notes tab closed'], ['bible:a', 'again']]);
    expect(log).toEqual([]);
  });

  test('the bar shows the newest for eight seconds unless another comes', () => {
    vi.useFakeTimers();
    const log: string[] = [];
    push_undo(entry('pane:a', log));
    vi.advanceTimersByTime(5000);
    push_undo(entry('pane:b', log));
    vi.advanceTimersByTime(5000);
    expect(undo_view.label).toBe('pane:b tab closed');
    vi.advanceTimersByTime(3000);
    expect(undo_view.label).toBe('');
    // The entries outlive the bar.
    expect(undo_last(null)).toBe(true);
    expect(log).toEqual(['restore pane:b']);
  });

  test('undoing the shown entry hides the bar; an empty list restores nothing', () => {
    const log: string[] = [];
    push_undo(entry('pane:a', log));
    expect(undo_last(shown_undo())).toBe(true);
    expect(undo_view.label).toBe('');
    expect(undo_last()).toBe(false);
    push_undo(entry('pane:b', log));
    drop_undo();
    expect(log).toEqual(['restore pane:a', 'drop pane:b']);
  });
});
