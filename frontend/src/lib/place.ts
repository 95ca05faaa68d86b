// Where a closed pane stood, told so that it can be put back: next to a pane that is still in
// the dock, or at an edge of the whole dock. Boxes are the groups' boxes on the page; every
// comparison allows 24 pixels.
import type { Direction } from './layout';

export interface Box {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

// A group named by its active pane.
export interface NamedBox {
  id: string;
  box: Box;
}

export interface Side {
  reference?: string;
  direction: Direction;
}

export const slack = 24;

const near = (a: number, b: number) => Math.abs(a - b) <= slack;

function around(boxes: Box[]): Box {
  return {
    left: Math.min(...boxes.map((box) => box.left)),
    top: Math.min(...boxes.map((box) => box.top)),
    right: Math.max(...boxes.map((box) => box.right)),
    bottom: Math.max(...boxes.map((box) => box.bottom)),
  };
}

const overlap = (from_a: number, to_a: number, from_b: number, to_b: number) => Math.min(to_a, to_b) - Math.max(from_a, from_b);

// The place of a pane alone in its group: a side of the whole dock when the group spans it,
// else the neighbour it touches best; null when it touches none.
export function side_place(group: Box, others: NamedBox[]): Side | null {
  if (others.length > 0) {
    const all = around([group, ...others.map((other) => other.box)]);
    const full_height = near(group.top, all.top) && near(group.bottom, all.bottom);
    const full_width = near(group.left, all.left) && near(group.right, all.right);
    if (full_height && !full_width) {
      if (near(group.left, all.left)) return { direction: 'left' };
      if (near(group.right, all.right)) return { direction: 'right' };
    }
    if (full_width && !full_height) {
      if (near(group.top, all.top)) return { direction: 'above' };
      if (near(group.bottom, all.bottom)) return { direction: 'below' };
    }
  }
  let best: { side: Side; exact: boolean; overlap: number } | null = null;
  for (const other of others) {
    const b = other.box;
    const vertical = overlap(group.top, group.bottom, b.top, b.bottom);
    const horizontal = overlap(group.left, group.right, b.left, b.right);
    const rows = near(group.top, b.top) && near(group.bottom, b.bottom);
    const columns = near(group.left, b.left) && near(group.right, b.right);
    const candidates: { direction: Direction; exact: boolean; overlap: number }[] = [];
    if (near(b.right, group.left) && vertical > 0) candidates.push({ direction: 'right', exact: rows, overlap: vertical });
    if (near(b.left, group.right) && vertical > 0) candidates.push({ direction: 'left', exact: rows, overlap: vertical });
    if (near(b.bottom, group.top) && horizontal > 0) candidates.push({ direction: 'below', exact: columns, overlap: horizontal });
    if (near(b.top, group.bottom) && horizontal > 0) candidates.push({ direction: 'above', exact: columns, overlap: horizontal });
    for (const candidate of candidates) {
      const found = { side: { reference: other.id, direction: candidate.direction }, exact: candidate.exact, overlap: candidate.overlap };
      if (!best || (!best.exact && found.exact) || (best.exact === found.exact && found.overlap > best.overlap)) best = found;
    }
  }
  return best ? best.side : null;
}

const contains = (outer: Box, inner: Box) =>
  outer.left - slack <= inner.left && outer.top - slack <= inner.top && outer.right + slack >= inner.right && outer.bottom + slack >= inner.bottom;

// After the removal: when exactly one remaining group grew over the old box, the side of that
// group's former box that the old box lay on names a better place.
export function grown_place(old: Box, before: NamedBox[], after: NamedBox[]): Side | null {
  const grown = after.filter((group) => contains(group.box, old));
  if (grown.length !== 1) return null;
  const former = before.find((group) => group.id === grown[0].id)?.box;
  if (!former) return null;
  const reference = grown[0].id;
  if (near(old.top, former.bottom)) return { reference, direction: 'below' };
  if (near(old.bottom, former.top)) return { reference, direction: 'above' };
  if (near(old.left, former.right)) return { reference, direction: 'right' };
  if (near(old.right, former.left)) return { reference, direction: 'left' };
  return null;
}
