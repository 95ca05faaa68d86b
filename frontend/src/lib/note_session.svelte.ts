// One note being edited: a private copy of the item, its save status and whether it holds
// unsaved text. Changes save on their own 1,500 ms after the last one; a failed save keeps
// the text, and either retries after 5,000 ms or waits for "Save now" when retrying cannot
// help (the note is too large, malformed, or changed in another window).
import type { NoteItem } from './commands/notes';
import { errorText } from './native';

export const autosave_ms = 1500;
export const retry_ms = 5000;

const paused_words = ['too large', 'invalid', 'unknown', 'changed in another window', 'cannot change'];

export const failure_prefix = 'Saving failed — text kept. ';
export const paused_text = ' Remove oversized content or keep a separate copy before reopening; automatic retry paused.';
export const retrying_text = ' Retrying shortly.';

// The status after a failed save, and whether an automatic retry follows.
export function save_failure(message: string): { status: string; retry: boolean } {
  const lower = message.toLowerCase();
  const retry = !paused_words.some((word) => lower.includes(word));
  return { status: failure_prefix + message + (retry ? retrying_text : paused_text), retry };
}

export interface SessionHooks {
  save: (item: NoteItem) => Promise<NoteItem>;
  // Called on creation and on every change, so that a session forgotten while clean comes
  // back among the open sessions once it is typed into again.
  register: (session: NoteSession) => void;
}

export class NoteSession {
  item = $state() as NoteItem;
  status = $state('Saved');
  dirty = $state(false);
  changes = 0;
  private timer: ReturnType<typeof setTimeout> | undefined;
  private pending: Promise<void> | null = null;

  constructor(
    item: NoteItem,
    private hooks: SessionHooks,
  ) {
    this.item = structuredClone($state.snapshot(item) as NoteItem);
    hooks.register(this);
  }

  change(fields: Partial<NoteItem>): void {
    this.hooks.register(this);
    Object.assign(this.item, fields);
    this.changes += 1;
    this.dirty = true;
    this.status = 'Saving…';
    this.schedule(autosave_ms);
  }

  private schedule(ms: number): void {
    clearTimeout(this.timer);
    this.timer = setTimeout(() => this.flush().catch(() => {}), ms);
  }

  cancel(): void {
    clearTimeout(this.timer);
  }

  async flush(): Promise<void> {
    clearTimeout(this.timer);
    if (this.pending) {
      await this.pending.catch(() => {});
      if (this.dirty) return this.flush();
      return;
    }
    if (!this.dirty) return;
    const counter = this.changes;
    const copy = structuredClone($state.snapshot(this.item) as NoteItem);
    this.status = 'Saving…';
    let saved: NoteItem;
    const run = this.hooks.save(copy);
    this.pending = run.then(
      () => {},
      () => {},
    );
    try {
      saved = await run;
    } catch (error) {
      const failure = save_failure(errorText(error));
      this.status = failure.status;
      if (failure.retry) this.schedule(retry_ms);
      throw error;
    } finally {
      this.pending = null;
    }
    this.item.revision = saved.revision;
    this.item.changed = saved.changed;
    if (this.changes === counter) {
      this.dirty = false;
      this.status = 'Saved';
      return;
    }
    return this.flush();
  }
}
