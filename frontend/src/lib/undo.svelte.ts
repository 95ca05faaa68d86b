// The page's undo list: closed panes, closed Bible tabs and removed comparison columns come
// back through it. At most ten entries, newest last; the newest pushed is shown in the undo
// bar for eight seconds.

export interface UndoEntry {
  key: string;
  label: string;
  restore: () => void;
  drop: () => void;
}

export const undo_limit = 10;
export const undo_bar_ms = 8000;

// What the undo bar shows; the entry itself stays outside the page's reactive state, so that
// it is compared as the same object it was pushed as.
export const undo_view = $state({ label: '', serial: 0 });

let entries: UndoEntry[] = [];
let shown: UndoEntry | null = null;

export function shown_undo(): UndoEntry | null {
  return shown;
}
let hide_timer: ReturnType<typeof setTimeout> | undefined;

export function undo_entries(): readonly UndoEntry[] {
  return entries;
}

function hide_bar(): void {
  clearTimeout(hide_timer);
  shown = null;
  undo_view.label = '';
}

export function push_undo(entry: UndoEntry): void {
  entries = entries.filter((other) => other.key !== entry.key);
  entries.push(entry);
  while (entries.length > undo_limit) entries.shift()!.drop();
  shown = entry;
  undo_view.label = entry.label;
  const serial = ++undo_view.serial;
  clearTimeout(hide_timer);
  hide_timer = setTimeout(() => {
    if (undo_view.serial === serial) hide_bar();
  }, undo_bar_ms);
}

// Restores the given entry, or the newest; false when there is none.
export function undo_last(entry?: UndoEntry | null): boolean {
  const chosen = entry ?? entries.at(-1);
  if (!chosen || !entries.includes(chosen)) return false;
  entries = entries.filter((other) => other !== chosen);
  if (shown === chosen) hide_bar();
  chosen.restore();
  return true;
}

// Drops every entry (each one's drop runs): the dock is going away.
export function drop_undo(): void {
  const dropped = entries;
  entries = [];
  hide_bar();
  for (const entry of dropped) entry.drop();
}
