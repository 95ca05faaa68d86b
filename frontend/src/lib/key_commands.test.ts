// @vitest-environment jsdom
import { describe, expect, test } from 'vitest';
import {
  command_for_key,
  command_table,
  effective_key,
  find_commands,
  key_combination,
  key_label,
  rebind_key,
  save_named_layout,
} from './key_commands';

describe('the command table', () => {
  test('holds 62 commands in their order, with unique ids and keys', () => {
    expect(command_table).toHaveLength(62);
    expect(command_table.slice(0, 3).map((entry) => entry.id)).toEqual(['restore', 'modules', 'preferences']);
    expect(command_table.slice(16, 18).map((entry) => [entry.id, entry.name, entry.key])).toEqual([
      ['pane:navigator', 'Show or hide Scripture', 's'],
      ['pane:bible', 'Show or hide Bible', 'b'],
    ]);
    expect(command_table.find((entry) => entry.id === 'layout:Everything')?.key).toBe('Alt+9');
    expect(command_table.find((entry) => entry.id === 'named:8')).toEqual({ id: 'named:8', name: 'Open saved layout 9', key: 'Shift+9' });
    expect(command_table.at(-1)).toEqual({ id: 'forward', name: 'Next passage', key: 'Alt+ArrowRight' });
    expect(new Set(command_table.map((entry) => entry.id)).size).toBe(62);
    expect(new Set(command_table.map((entry) => entry.key)).size).toBe(62);
  });

  test.each([
    [{ key: 'P', code: 'KeyP', ctrlKey: true, shiftKey: true }, 'Control+Shift+p'],
    [{ key: 'p', code: 'KeyP', metaKey: true }, 'Control+p'],
    [{ key: '!', code: 'Digit1', shiftKey: true }, 'Shift+1'],
    [{ key: '¡', code: 'Digit1', altKey: true }, 'Alt+1'],
    [{ key: '?', code: 'Slash', shiftKey: true }, '?'],
    [{ key: 'ArrowLeft', code: 'ArrowLeft', altKey: true }, 'Alt+ArrowLeft'],
    [{ key: 'F1', code: 'F1' }, 'F1'],
    [{ key: ',', code: 'Comma', ctrlKey: true }, 'Control+,'],
    [{ key: '0', code: 'Digit0', ctrlKey: true, altKey: true }, 'Control+Alt+0'],
    [{ key: 'Shift', code: 'ShiftLeft', shiftKey: true }, ''],
    [{ key: 'Control', code: 'ControlLeft', ctrlKey: true }, ''],
  ])('%j reads %j', (event, text) => expect(key_combination(event)).toBe(text));

  test('bare keys are typing inside text fields and editable elements, not on the page', () => {
    document.body.innerHTML = '<input id="i"><div contenteditable="true"><p id="e">x</p></div><div contenteditable="false"><span id="f">y</span></div><button id="b">b</button>';
    const at = (id: string) => document.getElementById(id);
    const n = { key: 'n', code: 'KeyN' };
    expect(command_for_key(n, {}, at('b'))).toBe('pane:notes');
    expect(command_for_key(n, {}, at('i'))).toBeNull();
    expect(command_for_key(n, {}, at('e'))).toBeNull();
    expect(command_for_key(n, {}, at('f'))).toBe('pane:notes');
    expect(command_for_key({ key: 'k', code: 'KeyK', ctrlKey: true }, {}, at('i'))).toBe('passage');
    expect(command_for_key({ ...n, repeat: true }, {}, null)).toBeNull();
    expect(command_for_key({ ...n, isComposing: true }, {}, null)).toBeNull();
    expect(command_for_key({ ...n, defaultPrevented: true }, {}, null)).toBeNull();
    expect(command_for_key({ key: '!', code: 'Digit1', shiftKey: true }, {}, null)).toBe('named:0');
    expect(command_for_key({ key: '?', code: 'Slash', shiftKey: true }, {}, null)).toBe('shortcuts');
    expect(command_for_key({ key: 'q', code: 'KeyQ' }, {}, null)).toBeNull();
  });

  test('a rebound key replaces the default and refuses bare or taken keys', () => {
    expect(rebind_key({}, 'passage', 'Control+s')).toBe('Already used by Save or manage named layouts.');
    for (const bare of ['', 'Enter', 'Escape', 'Tab', 'ArrowUp', ' '])
      expect(rebind_key({}, 'passage', bare)).toBe('Choose a different key combination.');
    const rebound = rebind_key({}, 'passage', 'Control+g') as Record<string, string>;
    expect(rebound).toEqual({ passage: 'Control+g' });
    expect(effective_key('passage', rebound)).toBe('Control+g');
    expect(command_for_key({ key: 'g', code: 'KeyG', ctrlKey: true }, rebound, null)).toBe('passage');
    expect(command_for_key({ key: 'k', code: 'KeyK', ctrlKey: true }, rebound, null)).toBeNull();
    // The freed key can go to another command, and rebinding a command to its own key is fine.
    expect(rebind_key(rebound, 'palette', 'Control+k')).toEqual({ passage: 'Control+g', palette: 'Control+k' });
    expect(rebind_key(rebound, 'passage', 'Control+g')).toEqual(rebound);
  });

  test('the palette finds commands containing every typed word, in table order', () => {
    expect(find_commands('layout tiled').map((entry) => entry.id)).toEqual(['layout:Tiled']);
    expect(find_commands('  BIBLE  tab ').map((entry) => entry.id)).toEqual(['move-bible-left', 'move-bible-right']);
    expect(find_commands('')).toHaveLength(62);
    expect(find_commands('nothing like this')).toEqual([]);
  });

  test('key labels show single characters in capitals', () => {
    expect(key_label('Control+k')).toBe('Control K');
    expect(key_label('Alt+ArrowLeft')).toBe('Alt ArrowLeft');
    expect(key_label('?')).toBe('?');
    expect(key_label('')).toBe('');
  });
});

describe('named layouts', () => {
  const layout = { grid: { root: { type: 'branch', data: [] } }, panels: {} };

  test('take a trimmed name of 1 to 80 characters that no built-in or other layout has', () => {
    expect(save_named_layout([], '  ', layout)).toBe('Use a name of 1 to 80 characters.');
    expect(save_named_layout([], 'x'.repeat(81), layout)).toBe('Use a name of 1 to 80 characters.');
    expect(save_named_layout([], 'Reading', layout)).toBe('That name belongs to a built-in layout.');
    const one = save_named_layout([], ` ${'y'.repeat(80)} `, layout) as { name: string; layout: unknown }[];
    expect(one.map((entry) => entry.name)).toEqual(['y'.repeat(80)]);
    expect(save_named_layout(one, 'y'.repeat(80), layout)).toBe('That name is already used.');
  });

  test('keep a copy of the record, and renaming keeps the place and the record', () => {
    const list = save_named_layout([], 'Morning', layout) as { name: string; layout: unknown }[];
    (layout.panels as Record<string, unknown>).bible = {};
    expect(list[0].layout).toEqual({ grid: { root: { type: 'branch', data: [] } }, panels: {} });
    const two = save_named_layout(list, 'Evening', { other: true }) as typeof list;
    const renamed = save_named_layout(two, 'Dawn', list[0].layout, 'Morning') as typeof list;
    expect(renamed.map((entry) => entry.name)).toEqual(['Dawn', 'Evening']);
    expect(renamed[0].layout).toEqual(list[0].layout);
    expect(save_named_layout(two, 'Morning', list[0].layout, 'Morning')).toEqual(two);
  });
});
