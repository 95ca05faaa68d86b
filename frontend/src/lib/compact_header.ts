// The header turns compact when its controls no longer fit on one row: its visible children,
// or those of its reading controls, stand on more than one row.

export interface Extent {
  top: number;
  bottom: number;
}

// The rows that boxes laid out in wrapping lines stand on. A box starts a new row when it
// begins below every box of the row before it; the tops of one row alone differ when the row
// centres boxes of different heights.
export function row_count(boxes: readonly Extent[]): number {
  let rows = 0;
  let row_bottom = -Infinity;
  for (const box of [...boxes].sort((a, b) => a.top - b.top)) {
    if (box.top >= row_bottom - 1) {
      rows += 1;
      row_bottom = box.bottom;
    } else row_bottom = Math.max(row_bottom, box.bottom);
  }
  return rows;
}

function visible_extents(box: Element | null): Extent[] {
  if (!box) return [];
  return [...box.children]
    .filter((child) => child instanceof HTMLElement && child.getClientRects().length > 0)
    .map((child) => {
      const { top, bottom } = child.getBoundingClientRect();
      return { top, bottom };
    });
}

// Measures the header without the class, then sets it when either box wraps.
export function update_compact(header: HTMLElement): void {
  header.classList.remove('compact');
  const wraps = row_count(visible_extents(header)) > 1 || row_count(visible_extents(header.querySelector('.reading-controls'))) > 1;
  header.classList.toggle('compact', wraps);
}
