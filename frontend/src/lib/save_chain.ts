// Saving the page's copy of the settings. Saves of one window run one after another on one
// promise chain; each sends the base copy (the settings as this window last loaded or saved
// them), so that the native side keeps what other windows changed in keys this window did
// not touch. A failed save keeps the base copy, so the next save sends the same changes.
import { errorText } from './native';

export type Record_ = Record<string, unknown>;

export interface SaveChainParts {
  save(settings: Record_, base: Record_): Promise<unknown>;
  publish(): Promise<void>;
  // Writes this window's own keys (reader; layout and hidden in the main window).
  prepare(settings: Record_): void;
  status(text: string): void;
  failure_prefix: string;
}

export const deep_copy = <T>(value: T): T => structuredClone(value);

export class SaveChain {
  settings: Record_;
  base: Record_;
  started = false;
  suspended = false;
  private chain: Promise<void> = Promise.resolve();
  private timer: ReturnType<typeof setTimeout> | undefined;

  constructor(
    private parts: SaveChainParts,
    settings: Record_ = {},
  ) {
    this.settings = settings;
    this.base = deep_copy(settings);
  }

  // Takes settings as loaded or as replaced by the Preferences dialog.
  adopt(settings: Record_): void {
    this.settings = settings;
    this.base = deep_copy(settings);
  }

  persist(): Promise<void> {
    if (!this.started || this.suspended) return this.chain;
    this.parts.prepare(this.settings);
    const snapshot = deep_copy(this.settings);
    this.parts.status('Saving…');
    this.chain = this.chain.then(async () => {
      try {
        await this.parts.publish();
        await this.parts.save(snapshot, this.base);
        this.base = snapshot;
        this.parts.status('Saved');
      } catch (error) {
        this.parts.status(this.parts.failure_prefix + errorText(error));
      }
    });
    return this.chain;
  }

  persist_soon(delay = 180): void {
    this.cancel_soon();
    this.timer = setTimeout(() => void this.persist(), delay);
  }

  cancel_soon(): void {
    if (this.timer !== undefined) clearTimeout(this.timer);
    this.timer = undefined;
  }

  // Resolves once every save appended so far has ended.
  settled(): Promise<void> {
    return this.chain;
  }
}
