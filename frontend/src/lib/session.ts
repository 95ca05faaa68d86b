// The shared session: the reading position and the few choices that every window follows.
// A window publishes it before each save when it changed and adopts another window's every
// 500 ms; the canonical text keeps a window from sending or taking back what it already has.

export function canonical_json(value: unknown): string {
  return JSON.stringify(sorted(value));
}

function sorted(value: unknown): unknown {
  if (Array.isArray(value)) return value.map(sorted);
  if (typeof value === 'object' && value !== null) {
    const result: Record<string, unknown> = {};
    for (const key of Object.keys(value).sort()) result[key] = sorted((value as Record<string, unknown>)[key]);
    return result;
  }
  return value;
}

export interface SharedSession {
  reader: unknown;
  book: string;
  chapter: number;
  verse: number | null;
  theme: string;
  scale: number;
  scale_manual: boolean;
  shortcuts: Record<string, unknown>;
}

export interface SessionParts {
  build(): SharedSession;
  publish(value: SharedSession): Promise<unknown>;
  fetch(): Promise<unknown>;
  adopt(value: SharedSession): void;
}

export class SessionShare {
  last_text = '';
  in_flight = 0;

  constructor(private parts: SessionParts) {}

  async publish(): Promise<void> {
    const value = this.parts.build();
    const text = canonical_json(value);
    if (text === this.last_text) return;
    this.in_flight += 1;
    try {
      await this.parts.publish(value);
      this.last_text = text;
    } finally {
      this.in_flight -= 1;
    }
  }

  // Takes the session another window published; nothing while this window's own publish is
  // under way, and nothing it has already sent or taken.
  async adopt(): Promise<boolean> {
    if (this.in_flight > 0) return false;
    const value = await this.parts.fetch();
    if (this.in_flight > 0 || value === null || value === undefined) return false;
    const text = canonical_json(value);
    if (text === this.last_text) return false;
    this.last_text = text;
    this.parts.adopt(value as SharedSession);
    return true;
  }
}
