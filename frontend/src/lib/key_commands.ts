// The key commands (the native side's commands have their wrappers in commands/): every
// action a key can start, in its fixed order, with its default key; key combinations as text;
// which command a key press means; rebinding; the palette's search; and the named layouts'
// list rules.
import { pane_table } from './pane_kinds';
import { preset_names, is_preset_name, type LayoutRecord } from './layout';

export interface Command {
  id: string;
  name: string;
  key: string;
}

const command = (id: string, name: string, key: string): Command => ({ id, name, key });

const pane_keys: Record<string, string> = {
  navigator: 's',
  bible: 'b',
  commentary: 'c',
  dictionary: 'd',
  notes: 'n',
  resources: 'p',
  inspector: 'i',
  references: 'x',
  topics: 't',
  words: 'w',
  search: 'f',
  parallel: 'v',
  comparison: 'e',
  library: 'Control+Shift+l',
  document: 'Control+Shift+j',
  assistant: 'Control+Shift+a',
};

export const command_table: readonly Command[] = [
  command('restore', 'Restore layout', 'Control+Alt+0'),
  command('modules', 'Installed modules', 'Control+Shift+m'),
  command('preferences', 'Preferences', 'Control+,'),
  command('open-bible', 'Open a Bible', 'Control+o'),
  command('close-bible', 'Close active Bible', 'Control+w'),
  command('next-bible', 'Next Bible', 'Control+ArrowRight'),
  command('previous-bible', 'Previous Bible', 'Control+ArrowLeft'),
  command('move-bible-left', 'Move Bible tab left', 'Control+Shift+ArrowLeft'),
  command('move-bible-right', 'Move Bible tab right', 'Control+Shift+ArrowRight'),
  command('red', 'Toggle red letters', 'Control+Shift+d'),
  command('paleo', 'Toggle Hebrew letter style', 'Control+Shift+h'),
  command('verse-chips', 'Toggle verse chips', 'Control+Shift+v'),
  command('about', 'About and licences', 'F1'),
  command('panes', 'Pane menu', 'Control+Alt+p'),
  command('add-comparison', 'Add comparison Bible', 'Control+Alt+a'),
  command('remove-comparison', 'Remove last comparison Bible', 'Control+Alt+r'),
  ...pane_table.map(([kind, title]) => command(`pane:${kind}`, `Show or hide ${title}`, pane_keys[kind])),
  ...preset_names.map((name, index) => command(`layout:${name}`, `Restore ${name} layout`, `Alt+${index + 1}`)),
  ...Array.from({ length: 9 }, (_, index) => command(`named:${index}`, `Open saved layout ${index + 1}`, `Shift+${index + 1}`)),
  command('theme', 'Light or dark', 'l'),
  command('palette', 'Command palette', 'Control+Shift+p'),
  command('shortcuts', 'Keyboard shortcuts', '?'),
  command('save', 'Save or manage named layouts', 'Control+s'),
  command('maximize', 'Fill window or restore active tile', 'm'),
  command('detach', 'Tear off active pane', 'Control+Shift+o'),
  command('return', 'Put detached panes back', 'Control+Shift+r'),
  command('reopen', 'Reopen closed tab', 'Control+Shift+t'),
  command('passage', 'Go to passage', 'Control+k'),
  command('passage-slash', 'Go to passage (alternate)', '/'),
  command('back', 'Previous passage', 'Alt+ArrowLeft'),
  command('forward', 'Next passage', 'Alt+ArrowRight'),
];

const by_id = new Map(command_table.map((entry) => [entry.id, entry]));

export function command_by_id(id: string): Command | undefined {
  return by_id.get(id);
}

export type Shortcuts = Record<string, unknown>;

export function effective_key(id: string, shortcuts: Shortcuts | undefined | null): string {
  const chosen = shortcuts?.[id];
  if (typeof chosen === 'string') return chosen;
  return by_id.get(id)?.key ?? '';
}

export interface KeyPress {
  key: string;
  code?: string;
  ctrlKey?: boolean;
  metaKey?: boolean;
  altKey?: boolean;
  shiftKey?: boolean;
}

const modifiers = new Set(['Control', 'Meta', 'Alt', 'Shift']);

// "Control+Shift+p", "Alt+3", "?": Shift and Alt with a digit key give the digit itself
// whatever character the keyboard layout makes of it.
export function key_combination(event: KeyPress): string {
  const digit = /^Digit([1-9])$/.exec(event.code ?? '');
  const part =
    (event.shiftKey || event.altKey) && digit ? digit[1] : [...event.key].length === 1 ? event.key.toLowerCase() : event.key;
  if (modifiers.has(part)) return '';
  const parts: string[] = [];
  if (event.ctrlKey || event.metaKey) parts.push('Control');
  if (event.altKey) parts.push('Alt');
  if (event.shiftKey && part !== '?') parts.push('Shift');
  parts.push(part);
  return parts.join('+');
}

// Whether the focus lies where typed text goes: bare keys are then the user's typing.
export function in_text_field(element: Element | null): boolean {
  if (!element) return false;
  if (element.closest('input, textarea, select')) return true;
  const editable = element.closest('[contenteditable]');
  return editable !== null && editable.getAttribute('contenteditable') !== 'false';
}

export interface KeyEvent extends KeyPress {
  defaultPrevented?: boolean;
  repeat?: boolean;
  isComposing?: boolean;
}

export function command_for_key(event: KeyEvent, shortcuts: Shortcuts | undefined | null, focus: Element | null): string | null {
  if (event.defaultPrevented || event.repeat || event.isComposing) return null;
  if (in_text_field(focus) && !event.ctrlKey && !event.metaKey && !event.altKey) return null;
  const combination = key_combination(event);
  if (combination === '') return null;
  return command_table.find((entry) => effective_key(entry.id, shortcuts) === combination)?.id ?? null;
}

export const different_key_text = 'Choose a different key combination.';
const bare_keys = new Set(['', 'Escape', 'Enter', 'Tab', 'ArrowLeft', 'ArrowRight', 'ArrowUp', 'ArrowDown', ' ']);

export function rebind_key(shortcuts: Shortcuts | undefined | null, id: string, combination: string): Shortcuts | string {
  if (bare_keys.has(combination)) return different_key_text;
  const taken = command_table.find((entry) => entry.id !== id && effective_key(entry.id, shortcuts) === combination);
  if (taken) return `Already used by ${taken.name}.`;
  return { ...(shortcuts ?? {}), [id]: combination };
}

export function find_commands(text: string, commands: readonly Command[] = command_table): Command[] {
  const parts = text.trim().toLowerCase().split(/\s+/).filter((part) => part !== '');
  return commands.filter((entry) => {
    const name = entry.name.toLowerCase();
    return parts.every((part) => name.includes(part));
  });
}

// Commands a pane window does not offer: it holds one pane and no layout of its own.
export function main_window_only(id: string): boolean {
  return id.startsWith('pane:') || id.startsWith('layout:') || id.startsWith('named:') || id === 'save' || id === 'detach';
}

export function palette_leaves_out(id: string): boolean {
  return id.startsWith('pane:') || id.startsWith('layout:') || id.startsWith('named:') || id === 'save' || id === 'detach' || id === 'panes';
}

export interface NamedLayout {
  name: string;
  layout: LayoutRecord | unknown;
}

export const name_length_text = 'Use a name of 1 to 80 characters.';
export const built_in_name_text = 'That name belongs to a built-in layout.';
export const name_used_text = 'That name is already used.';
export const longest_name = 80;

export function save_named_layout(
  named: readonly NamedLayout[],
  name: string,
  layout: unknown,
  renamed: string | null = null,
): NamedLayout[] | string {
  const trimmed = name.trim();
  if (trimmed === '' || [...trimmed].length > longest_name) return name_length_text;
  if (is_preset_name(trimmed)) return built_in_name_text;
  if (named.some((entry) => entry.name === trimmed && entry.name !== renamed)) return name_used_text;
  const entry = { name: trimmed, layout: structuredClone(layout) };
  if (renamed !== null) {
    const index = named.findIndex((other) => other.name === renamed);
    if (index >= 0) return named.map((other, position) => (position === index ? entry : other));
  }
  return [...named, entry];
}

// A key combination as the labels show it: "Control K" for "Control+k".
export function key_label(combination: string): string {
  if (combination === '') return '';
  const parts = combination === '+' ? ['+'] : combination.split('+').map((part) => (part === '' ? '+' : part));
  return parts.map((part) => ([...part].length === 1 ? part.toUpperCase() : part)).join(' ');
}
