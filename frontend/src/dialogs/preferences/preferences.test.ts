import { describe, expect, test } from 'vitest';
import { add_folder, appearance_of, font_choice, interface_sizes, run_settings_file, set_appearance, shown_accent, valid_number } from './preferences';
import { install_bridge } from '../../lib/testing/bridge';

describe('preferences controls', () => {
  test('interface sizes list 75 % and 80 % to 200 %, with an unlisted current scale in order', () => {
    expect(interface_sizes(1).map((size) => Math.round(size * 100))).toEqual([75, 80, 90, 100, 110, 120, 130, 140, 150, 160, 170, 180, 190, 200]);
    expect(interface_sizes(1.25)).toContain(1.25);
    expect(interface_sizes(1.25).indexOf(1.25)).toBe(interface_sizes(1.25).indexOf(1.2) + 1);
    expect(interface_sizes(0.9)).toHaveLength(14);
  });

  test.each([
    ['size', '5', null],
    ['size', '0.75', 0.75],
    ['size', '', null],
    ['spacing', '0.5', null],
    ['spacing', '2', 2],
    ['column', '160', 160],
    ['column', '161', null],
    ['column', '80.5', null],
    ['column', 'wide', null],
  ] as const)('the %s field takes %j as %j', (key, text, value) => {
    expect(valid_number(key, text)).toBe(value);
  });

  test('an appearance change replaces the record with a copy; an empty font is Noto Sans', () => {
    const settings: Record<string, unknown> = {};
    expect(appearance_of(settings).font).toBe('Noto Sans');
    set_appearance(settings, 'font', font_choice('  '));
    const first = settings.appearance;
    set_appearance(settings, 'size', 1.5);
    expect(settings.appearance).not.toBe(first);
    expect(settings.appearance).toMatchObject({ font: 'Noto Sans', size: 1.5, spacing: 1.9 });
    expect(font_choice(' Gentium Plus ')).toBe('Gentium Plus');
  });

  test('the accent shown follows the theme when none is chosen', () => {
    const look = appearance_of({});
    expect(shown_accent(look, 'dark', false)).toBe('#a5c794');
    expect(shown_accent(look, 'system', true)).toBe('#a5c794');
    expect(shown_accent(look, 'light', true)).toBe('#38664c');
    expect(shown_accent({ ...look, accent: '#123456' }, 'dark', false)).toBe('#123456');
  });

  test('a module folder is added once', () => {
    expect(add_folder(['/a'], '/a')).toEqual(['/a']);
    expect(add_folder(['/a'], '/b')).toEqual(['/a', '/b']);
  });
});

describe('settings file operations', () => {
  function root() {
    const steps: string[] = [];
    return {
      steps,
      transfer: (busy: boolean) => void steps.push(`transfer ${busy}`),
      replaced: (settings: Record<string, unknown>) => void steps.push(`replaced ${JSON.stringify(settings)}`),
      reload: () => void steps.push('reload'),
    };
  }

  test.each([
    ['import', { settings: { theme: 'dark' } }, 'Settings restored.', ['transfer true', 'replaced {"theme":"dark"}', 'reload', 'transfer false']],
    ['export', { path: '/home/r/s.json' }, 'Settings exported to /home/r/s.json', ['transfer true', 'transfer false']],
    ['import', null, '', ['transfer true', 'transfer false']],
  ] as const)('%s answering %j shows %j', async (action, reply, status, steps) => {
    install_bridge({ settings_file: () => reply });
    const parts = root();
    expect(await run_settings_file(action, parts)).toBe(status);
    expect(parts.steps).toEqual(steps);
  });

  test('a refusal shows its text and ends the transfer', async () => {
    const text = 'This is not a valid Orvelle Tamsel settings file. Nothing was changed.';
    install_bridge({
      settings_file: () => {
        throw text;
      },
    });
    const parts = root();
    expect(await run_settings_file('import', parts)).toBe(text);
    expect(parts.steps).toEqual(['transfer true', 'transfer false']);
  });
});
