// Theme, scale and appearance as attributes and style variables of the page's root.

export const appearance_defaults = {
  accent: '',
  font: 'Noto Sans',
  size: 1,
  spacing: 1.9,
  column: 80,
  density: 'normal',
  numbers: 'superscript',
  headings: true,
  strong: 'hover',
  scrollbars: 'hover',
  animations: true,
};

export type Appearance = typeof appearance_defaults;

export interface RootLook {
  attributes: Record<string, string>;
  variables: Record<string, string | null>;
}

export function appearance_look(appearance: Partial<Appearance> | undefined): RootLook {
  const a = { ...appearance_defaults, ...(appearance ?? {}) };
  return {
    attributes: {
      'data-density': String(a.density),
      'data-numbers': String(a.numbers),
      'data-strong': String(a.strong),
      'data-scrollbars': String(a.scrollbars),
      'data-headings': a.headings ? 'true' : 'false',
      'data-animations': a.animations ? 'true' : 'false',
    },
    variables: {
      '--accent': a.accent ? String(a.accent) : null,
      '--reading-font': `${JSON.stringify(String(a.font))}, var(--scripts), sans-serif`,
      '--reading-size': String(a.size),
      '--reading-spacing': String(a.spacing),
      '--reading-column': `${a.column}ch`,
    },
  };
}

export function apply_appearance(root: HTMLElement, appearance: Partial<Appearance> | undefined): void {
  const look = appearance_look(appearance);
  for (const [name, value] of Object.entries(look.attributes)) root.setAttribute(name, value);
  for (const [name, value] of Object.entries(look.variables)) {
    if (value === null) root.style.removeProperty(name);
    else root.style.setProperty(name, value);
  }
}

// The scale the page takes while the user has not chosen one: larger on very wide screens.
export function automatic_scale(screen_width: number): number {
  return screen_width >= 3200 ? 1.5 : 1;
}

export const smallest_scale = 0.75;
export const largest_scale = 2;

// The scale after a zoom key ("+" or "=" larger, "-" smaller, "0" reset), or null for any
// other key.
export function zoomed_scale(scale: number, key: string): number | null {
  if (key === '0') return 1;
  const step = key === '+' || key === '=' ? 0.1 : key === '-' ? -0.1 : 0;
  if (step === 0) return null;
  const next = Math.round((scale + step) * 100) / 100;
  return Math.min(largest_scale, Math.max(smallest_scale, next));
}

export function shown_theme(theme: string, prefers_dark: boolean): 'dark' | 'light' {
  if (theme === 'dark' || theme === 'light') return theme;
  return prefers_dark ? 'dark' : 'light';
}

// The theme the theme button stores: always an explicit one.
export function toggled_theme(shown: string): 'dark' | 'light' {
  return shown === 'dark' ? 'light' : 'dark';
}

// The faces of the page's own text and symbols, asked for as the page starts; the promise
// settles once each has loaded or failed. Text laid out while a face still loads is laid out
// again once it arrives, and meanwhile every size, weight and style of it asks the system's
// font matching for two stand-ins (the engine's last resort and the list's generic family),
// about a millisecond each. A face that fails is left to the stand-ins.
const first_faces: [string, string][] = [
  ['400 1em "Noto Sans"', 'a'],
  ['500 1em "Noto Sans"', 'a'],
  ['600 1em "Noto Sans"', 'a'],
  ['700 1em "Noto Sans"', 'a'],
  ['1em "Noto Sans Symbols"', '\u2192'],
  ['1em "Noto Sans Symbols 2"', '\u25d0'],
];

// The page waits for the faces no longer than this: past it, the stand-ins serve until they
// arrive.
export const faces_wait_limit_ms = 1000;

export function load_text_faces(): Promise<void> {
  const loads = first_faces.map(([font, text]) => document.fonts.load(font, text).catch(() => {}));
  const limit = new Promise<void>((resolve) => setTimeout(resolve, faces_wait_limit_ms));
  return Promise.race([Promise.all(loads).then(() => {}), limit]);
}
