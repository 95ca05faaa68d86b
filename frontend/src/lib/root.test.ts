import { describe, expect, test } from 'vitest';
import { SaveChain } from './save_chain';
import { SessionShare, canonical_json, type SharedSession } from './session';
import { appearance_look, automatic_scale, shown_theme, toggled_theme, zoomed_scale } from './display';

function chain_with(save: (settings: any, base: any) => Promise<unknown>) {
  const statuses: string[] = [];
  const chain = new SaveChain(
    {
      save,
      publish: async () => {},
      prepare: (settings) => (settings.reader = { key: 'k' }),
      status: (text) => statuses.push(text),
      failure_prefix: 'Could not save settings: ',
    },
    { theme: 'system', scale: 1 },
  );
  return { chain, statuses };
}

describe('the save chain', () => {
  test('saves nothing before the workspace is open or while suspended', async () => {
    const sent: unknown[] = [];
    const { chain } = chain_with(async (settings) => sent.push(settings));
    await chain.persist();
    chain.started = true;
    chain.suspended = true;
    await chain.persist();
    expect(sent).toEqual([]);
  });

  test('runs saves in order without overlap and sends the last saved copy as base', async () => {
    const log: string[] = [];
    let running = 0;
    const { chain, statuses } = chain_with(async (settings, base) => {
      running += 1;
      expect(running).toBe(1);
      log.push(`${base.theme}->${settings.theme}`);
      await new Promise((resolve) => setTimeout(resolve, 5));
      running -= 1;
    });
    chain.started = true;
    chain.settings.theme = 'dark';
    void chain.persist();
    chain.settings.theme = 'light';
    await chain.persist();
    expect(log).toEqual(['system->dark', 'dark->light']);
    expect(chain.base).toEqual({ theme: 'light', scale: 1, reader: { key: 'k' } });
    expect(statuses.at(-1)).toBe('Saved');
  });

  test('keeps the base copy after a failed save, so the next one sends the same changes', async () => {
    const bases: unknown[] = [];
    let fail = true;
    const { chain, statuses } = chain_with(async (settings, base) => {
      bases.push(structuredClone(base));
      if (fail) throw 'Settings file busy';
    });
    chain.started = true;
    chain.settings.theme = 'dark';
    await chain.persist();
    expect(statuses.at(-1)).toBe('Could not save settings: Settings file busy');
    fail = false;
    await chain.persist();
    expect(bases).toEqual([
      { theme: 'system', scale: 1 },
      { theme: 'system', scale: 1 },
    ]);
    expect(chain.base.theme).toBe('dark');
  });

  test('a save snapshot is not changed by later edits of the store', async () => {
    const sent: any[] = [];
    const { chain } = chain_with(async (settings) => sent.push(settings));
    chain.started = true;
    chain.settings.theme = 'dark';
    const saving = chain.persist();
    chain.settings.theme = 'light';
    await saving;
    expect(sent[0].theme).toBe('dark');
  });
});

const session = (book: string, theme = 'light'): SharedSession => ({
  reader: { key: 'k', tabs: ['k'] },
  book,
  chapter: 1,
  verse: null,
  theme,
  scale: 1,
  scale_manual: false,
  shortcuts: {},
});

describe('the shared session', () => {
  test('has one canonical text whatever the key order', () => {
    expect(canonical_json({ b: [2, { d: 1, c: 0 }], a: null })).toBe('{"a":null,"b":[2,{"c":0,"d":1}]}');
  });

  function share() {
    let own = session('GEN');
    let published: unknown = null;
    let hold: (() => void) | null = null;
    const adopted: SharedSession[] = [];
    const publishes: unknown[] = [];
    const shared = new SessionShare({
      build: () => own,
      publish: (value) => {
        publishes.push(value);
        published = value;
        return hold ? new Promise<void>((resolve) => (hold = resolve)) : Promise.resolve();
      },
      fetch: async () => published,
      adopt: (value) => adopted.push(value),
    });
    return {
      shared,
      adopted,
      publishes,
      set own(value: SharedSession) {
        own = value;
      },
      set published(value: unknown) {
        published = value;
      },
      holding() {
        hold = () => {};
      },
      release() {
        hold?.();
        hold = null;
      },
    };
  }

  test('is published once per change and never taken back by the window that sent it', async () => {
    const s = share();
    await s.shared.publish();
    await s.shared.publish();
    expect(s.publishes.length).toBe(1);
    expect(await s.shared.adopt()).toBe(false);
    s.published = { ...session('EXO'), reader: { tabs: ['k'], key: 'k' } };
    expect(await s.shared.adopt()).toBe(true);
    expect(s.adopted.map((value) => value.book)).toEqual(['EXO']);
    // What was adopted is not sent back.
    s.own = session('EXO');
    await s.shared.publish();
    expect(s.publishes.length).toBe(1);
  });

  test('is not adopted while a publish is in flight, nor when there is none', async () => {
    const s = share();
    expect(await s.shared.adopt()).toBe(false);
    s.holding();
    s.own = session('LEV');
    const publishing = s.shared.publish();
    s.published = session('NUM');
    expect(await s.shared.adopt()).toBe(false);
    s.release();
    await publishing;
    expect(s.adopted).toEqual([]);
  });
});

describe('display choices', () => {
  test.each([
    [1.9, '=', 2],
    [2, '+', 2],
    [0.8, '-', 0.75],
    [1.25, '-', 1.15],
    [1.7, '0', 1],
    [1, 'a', null],
  ])('zooming %s with %s gives %s', (scale, key, next) => {
    expect(zoomed_scale(scale, key)).toBe(next);
  });

  test('four larger steps from 1.9 stop at 2', () => {
    let scale = 1.9;
    for (let step = 0; step < 4; step += 1) scale = zoomed_scale(scale, '=')!;
    expect(scale).toBe(2);
  });

  test.each([
    [3199, 1],
    [3200, 1.5],
    [1280, 1],
  ])('a screen %s wide scales by %s', (width, scale) => expect(automatic_scale(width)).toBe(scale));

  test('the theme button stores light from system on a dark system', () => {
    expect(toggled_theme(shown_theme('system', true))).toBe('light');
    expect(toggled_theme(shown_theme('system', false))).toBe('dark');
  });

  test('appearance overlays the defaults', () => {
    expect(appearance_look({ accent: '#336699', strong: 'shown', headings: false, column: 60 })).toEqual({
      attributes: {
        'data-density': 'normal',
        'data-numbers': 'superscript',
        'data-strong': 'shown',
        'data-scrollbars': 'hover',
        'data-headings': 'false',
        'data-animations': 'true',
      },
      variables: {
        '--accent': '#336699',
        '--reading-font': '"Noto Sans", var(--scripts), sans-serif',
        '--reading-size': '1',
        '--reading-spacing': '1.9',
        '--reading-column': '60ch',
      },
    });
    expect(appearance_look(undefined).variables['--accent']).toBeNull();
  });
});
