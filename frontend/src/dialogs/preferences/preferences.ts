// What the Preferences dialog shows and how its controls change the settings record: the
// sections with their notes, the interface sizes, the appearance record, the module folders
// and the settings file operations.
import { appearance_defaults, type Appearance } from '../../lib/display';
import { errorText } from '../../lib/native';
import { settings_file, type SettingsFileAction } from '../../lib/commands/preferences';

export const sections = [
  'Look and feel',
  'Scripture',
  'Bibles and modules',
  'Library',
  'Layout',
  'Keyboard',
  'Notes',
  'Search',
  'Privacy and updates',
  'Advanced',
] as const;

export type Section = (typeof sections)[number];

// What each section says is not available, shown under its controls.
export const section_notes: Record<Section, readonly string[]> = {
  'Look and feel': ['Installed font discovery is not available yet; enter an installed name in Reading font.'],
  Scripture: [
    'Default Bible: the last used Bible is remembered; a separate default is not available yet.',
    'Versification for references: follows the selected Bible; a separate default is not available yet.',
    'Book name style and reference format for copying: not available yet.',
  ],
  'Bibles and modules': [
    'Favourites and tabs/drop-down display choice: not available yet. Both controls adapt to the window width.',
    'Hide individual user modules: not available yet; built-in books can be hidden below.',
  ],
  Library: [],
  Layout: [
    'Layout at start and open last passage: the last layout and passage are always restored; separate startup choices are not available yet.',
  ],
  Keyboard: [
    'Text size shortcuts are fixed for now: Control and plus (larger), Control and minus (smaller), and Control and zero (normal size). Custom keys for these three actions are not available yet.',
  ],
  Notes: [
    'Notes folder relocation, save interval, backup retention, default note type, spell checking and spelling language: not available yet. Notes save after each edit; daily backups keep thirty days.',
  ],
  Search: [
    'Default range, default modules, include library by default and results per page: not available yet. Choose the range and sources in Search for each search.',
  ],
  'Privacy and updates': ['Install automatically: not available yet. Installation always requires your click.'],
  Advanced: ['Cache size limit: not available yet.'],
};

// 75 %, then 80 % to 200 % in steps of 10 %, with the current scale added when it is none of
// them, in order.
export function interface_sizes(current: number): number[] {
  const sizes = [0.75];
  for (let percent = 80; percent <= 200; percent += 10) sizes.push(percent / 100);
  if (Number.isFinite(current) && !sizes.some((size) => Math.abs(size - current) < 1e-9)) sizes.push(current);
  return sizes.sort((a, b) => a - b);
}

export const size_label = (scale: number) => `${Math.round(scale * 100)}%`;

export type { Appearance };

export function appearance_of(settings: Record<string, unknown>): Appearance {
  const value = settings.appearance;
  return typeof value === 'object' && value !== null && !Array.isArray(value)
    ? ({ ...appearance_defaults, ...(value as Partial<Appearance>) } as Appearance)
    : { ...appearance_defaults };
}

// Replaces the settings' appearance with a copy holding the new value.
export function set_appearance<K extends keyof Appearance>(settings: Record<string, unknown>, key: K, value: Appearance[K]): void {
  settings.appearance = { ...appearance_of(settings), [key]: value };
}

export const font_choice = (text: string) => text.trim() || 'Noto Sans';

// The number fields take a value only when it is a number inside the field's range.
export const number_fields = {
  size: { label: 'Reading size', min: 0.75, max: 3, step: 0.05 },
  spacing: { label: 'Line spacing', min: 1, max: 3, step: 0.05 },
  column: { label: 'Column width', min: 30, max: 160, step: 1 },
} as const;

export function valid_number(key: keyof typeof number_fields, text: string): number | null {
  if (text.trim() === '') return null;
  const value = Number(text);
  const field = number_fields[key];
  if (!Number.isFinite(value) || value < field.min || value > field.max) return null;
  if (key === 'column' && !Number.isInteger(value)) return null;
  return value;
}

export function shown_accent(appearance: Appearance, theme: string, prefers_dark: boolean): string {
  if (appearance.accent) return appearance.accent;
  const dark = theme === 'dark' || (theme === 'system' && prefers_dark);
  return dark ? '#a5c794' : '#38664c';
}

export const choice_label = (value: string) => (value === 'hover' ? 'On hover' : value === 'always' ? 'Always shown' : value);

export function folders_of(settings: Record<string, unknown>): string[] {
  const value = settings.extra_folders;
  return Array.isArray(value) ? value.filter((entry): entry is string => typeof entry === 'string') : [];
}

// The module folders with one more, kept once.
export function add_folder(folders: string[], folder: string): string[] {
  return folders.includes(folder) ? [...folders] : [...folders, folder];
}

// What the dialog needs of the page root for a settings file operation.
export interface Transfer {
  transfer(busy: boolean): Promise<void> | void;
  replaced(settings: Record<string, unknown>): Promise<void> | void;
  reload(): Promise<void> | void;
}

// One settings file operation: the root saves at once and holds its saves while it runs; the
// answer decides the status line. Returns the status text.
export async function run_settings_file(action: SettingsFileAction, root: Transfer): Promise<string> {
  await root.transfer(true);
  try {
    const reply = await settings_file(action);
    if (reply && 'settings' in reply) {
      await root.replaced(reply.settings);
      await root.reload();
      return 'Settings restored.';
    }
    if (reply && 'path' in reply) return `Settings exported to ${reply.path}`;
    return '';
  } catch (error) {
    return errorText(error);
  } finally {
    await root.transfer(false);
  }
}
