// The theme's colours as the style sheet defines them: every text colour must stay readable
// (WCAG AA, 4.5:1) on every background it can stand on, in the light and the dark theme.
import { readFileSync } from 'node:fs';
import { describe, expect, test } from 'vitest';

const sheet = readFileSync(new URL('../styles/app.css', import.meta.url), 'utf8');

function variables(selector: string): Record<string, string> {
  const start = sheet.indexOf(`${selector} {`);
  if (start < 0) throw new Error(`no ${selector} block in app.css`);
  const block = sheet.slice(start, sheet.indexOf('}', start));
  return Object.fromEntries(Array.from(block.matchAll(/--([\w-]+):\s*(#[0-9a-f]{6})\s*;/gi), (match) => [match[1], match[2]]));
}

function luminance(colour: string): number {
  const channel = (at: number) => {
    const value = parseInt(colour.slice(at, at + 2), 16) / 255;
    return value <= 0.03928 ? value / 12.92 : ((value + 0.055) / 1.055) ** 2.4;
  };
  return 0.2126 * channel(1) + 0.7152 * channel(3) + 0.0722 * channel(5);
}

function contrast(a: string, b: string): number {
  const [light, dark] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (light + 0.05) / (dark + 0.05);
}

const texts = ['ink', 'muted', 'accent', 'gold', 'red'];
const backgrounds = ['bg', 'surface', 'paper', 'soft', 'tint'];

describe('the theme colours', () => {
  test('the contrast sum is that of WCAG', () => {
    expect(contrast('#000000', '#ffffff')).toBeCloseTo(21, 5);
    expect(contrast('#777777', '#ffffff')).toBeCloseTo(4.48, 2);
  });

  test.each([
    ['light', ':root'],
    ['dark', ":root[data-theme='dark']"],
  ])('every text colour of the %s theme reads at 4.5:1 or more on every background', (_, selector) => {
    const theme = { ...variables(':root'), ...variables(selector) };
    const weak: string[] = [];
    for (const text of texts)
      for (const background of backgrounds) {
        expect(theme[text], `--${text}`).toMatch(/^#/);
        expect(theme[background], `--${background}`).toMatch(/^#/);
        const ratio = contrast(theme[text], theme[background]);
        if (ratio < 4.5) weak.push(`--${text} on --${background}: ${ratio.toFixed(2)}`);
      }
    expect(weak).toEqual([]);
  });
});
