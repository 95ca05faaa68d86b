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

export const undo_view = $state({ shown: null as UndoEntry | null, serial: 0 });

let entries: UndoEntry[] = [];
let hide_timer: ReturnType<typeof setTimeout> | undefined;

export function undo_entries(): readonly UndoEntry[] {
  return entries;
}

function hide_bar(): void {
  clearTimeout(hide_timer);
  undo_view.shown = null;
}

export function push_undo(entry: UndoEntry): void {
  entries = entries.filter((other) => other.key !== entry.key);
  entries.push(entry);
  while (entries.length > undo_limit) entries.shift()!.drop();
  undo_view.shown = entry;
  const serial = ++undo_view.serial;
  clearTimeout(hide_timer);
  hide_timer = setTimeout(() => {
    if (undo_view.serial === serial) undo_view.shown = null;
  }, undo_bar_ms);
}

// Restores the given entry, or the newest; false when there is none.
export function undo_last(entry?: UndoEntry | null): boolean {
  const chosen = entry ?? entries.at(-1);
  if (!chosen || !entries.includes(chosen)) return false;
  entries = entries.filter((other) => other !== chosen);
  if (undo_view.shown === chosen) hide_bar();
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
