// Turning the shown document into a module: the drafted entries, the three stages of the
// wizard (name and numbering, review, save) and every edit of the review. The native side
// decides what may be saved; a refused save keeps every row as the user left it.
import { build_draft, convert_draft, type DraftEntry } from '../../lib/commands/library';
import { errorText } from '../../lib/native';
import { refresh_catalogue } from '../../lib/reading.svelte';

// A review lists this many entries at a time.
export const group_size = 200;
// The most entries one conversion may hold; the native side refuses more as well.
export const row_limit = 40_000;

export const too_many_entries_text = 'This document has too many entries to convert in one go (limit 40,000).';
export const saving_text = 'Saving module…';

export type Stage = 0 | 1 | 2 | 3;
export type ConversionKind = 'bible' | 'commentary';

// What the wizard needs of the Document pane around it.
export interface ConversionHost {
  path(): string;
  page(): number;
  turn_to(page: number): void;
  set_status(text: string): void;
}

const empty_row = (page: number): DraftEntry => ({ page, reference: '', html: '<p></p>', doubtful: true });

export function group_label(start: number, total: number): string {
  const last = Math.min(start + group_size, total);
  return `Entries ${total === 0 ? 0 : start + 1}–${last} of ${total}`;
}

export class Conversion {
  kind = $state<ConversionKind>('bible');
  title = $state('');
  scheme = $state('eng');
  rows = $state<DraftEntry[]>([]);
  index = $state(0);
  stage = $state<Stage>(0);
  saving = $state(false);

  group_start = $derived(Math.floor(this.index / group_size) * group_size);
  current = $derived(this.rows[this.index] as DraftEntry | undefined);
  can_review = $derived(this.title.trim() !== '' && this.rows.length > 0);
  can_continue = $derived(!this.saving && this.rows.every((row) => !row.doubtful && row.reference.trim() !== ''));
  reviewed = $derived(this.rows.length);

  // Raised by every draft asked and every discard, so a late draft never lands.
  private serial = 0;

  constructor(private host: ConversionHost) {}

  group(): { row: DraftEntry; index: number }[] {
    return this.rows.slice(this.group_start, this.group_start + group_size).map((row, offset) => ({ row, index: this.group_start + offset }));
  }

  async start(kind: ConversionKind): Promise<void> {
    this.host.set_status('');
    this.kind = kind;
    const path = this.host.path();
    const run = ++this.serial;
    let rows: DraftEntry[];
    try {
      rows = await build_draft(path);
    } catch (error) {
      if (run === this.serial && this.host.path() === path) this.host.set_status(errorText(error));
      return;
    }
    // The pane moved to another document while the draft was read.
    if (run !== this.serial || this.host.path() !== path) return;
    this.rows = rows;
    this.title = '';
    this.index = 0;
    this.stage = 1;
    window.dispatchEvent(new CustomEvent('document-review'));
  }

  // The source page beside the editor always belongs to the selected entry.
  select(index: number): void {
    if (this.rows.length === 0) return;
    this.index = Math.max(0, Math.min(index, this.rows.length - 1));
    this.host.turn_to(this.rows[this.index].page);
  }

  review(): void {
    if (!this.can_review) return;
    this.select(0);
    this.stage = 2;
  }

  add_entry(): void {
    if (this.rows.length >= row_limit) {
      this.host.set_status(too_many_entries_text);
      return;
    }
    this.rows.splice(this.index + 1, 0, empty_row(this.host.page()));
    this.select(this.index + 1);
  }

  remove_entry(): void {
    this.rows.splice(this.index, 1);
    if (this.rows.length === 0) this.rows.push(empty_row(this.host.page()));
    this.select(this.index - 1);
  }

  // The joined entry holds text of two, so it needs checking again.
  merge_with_previous(): void {
    if (this.index === 0) return;
    const previous = this.rows[this.index - 1];
    previous.html += this.rows[this.index].html;
    previous.doubtful = true;
    this.rows.splice(this.index, 1);
    this.select(this.index - 1);
  }

  set_checked(checked: boolean): void {
    if (this.current) this.current.doubtful = !checked;
  }

  move_group(step: number): void {
    const start = this.group_start + step * group_size;
    if (start >= 0 && start < this.rows.length) this.select(start);
  }

  continue_to_save(): void {
    if (this.can_continue) this.stage = 3;
  }

  back_to_review(): void {
    this.stage = 2;
  }

  async save(): Promise<void> {
    if (this.saving) return;
    this.saving = true;
    this.host.set_status(saving_text);
    const path = this.host.path();
    try {
      const saved = await convert_draft(path, this.kind, this.title, this.scheme, $state.snapshot(this.rows));
      try {
        await refresh_catalogue();
      } catch {
        // The module is written; the next catalogue refresh lists it.
      }
      if (this.host.path() === path) {
        this.host.set_status(`Module saved: ${saved}`);
        this.end();
      }
    } catch (error) {
      this.host.set_status(errorText(error));
    } finally {
      this.saving = false;
    }
  }

  end(): void {
    const open = this.stage !== 0;
    this.stage = 0;
    this.rows = [];
    this.index = 0;
    if (open) window.dispatchEvent(new CustomEvent('document-review-close'));
  }

  // Another document, or a reload of this one: the draft no longer belongs to the page.
  discard(): void {
    this.serial += 1;
    this.end();
  }
}
