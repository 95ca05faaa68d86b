// The header turns compact when its controls no longer fit on one row: its visible children,
// or those of its reading controls, stand on more than one row.

// Children whose tops lie within a few pixels stand on one row.
const row_step_px = 8;

export function row_count(tops: readonly number[]): number {
  return new Set(tops.map((top) => Math.round(top / row_step_px))).size;
}

function visible_tops(box: Element | null): number[] {
  if (!box) return [];
  return [...box.children]
    .filter((child) => child instanceof HTMLElement && child.getClientRects().length > 0)
    .map((child) => (child as HTMLElement).offsetTop);
}

// Measures the header without the class, then sets it when either box wraps.
export function update_compact(header: HTMLElement): void {
  header.classList.remove('compact');
  const wraps = row_count(visible_tops(header)) > 1 || row_count(visible_tops(header.querySelector('.reading-controls'))) > 1;
  header.classList.toggle('compact', wraps);
}
