// Where in a group a dragged tab lands: the outer fifth of a side splits the group there,
// the rest stacks the pane into it.

export type DropPosition = 'center' | 'left' | 'right' | 'top' | 'bottom';

export const edge_share = 0.2;

export function drop_position(box: { left: number; top: number; width: number; height: number }, x: number, y: number): DropPosition {
  const across = (x - box.left) / box.width;
  const down = (y - box.top) / box.height;
  if (across < edge_share) return 'left';
  if (across > 1 - edge_share) return 'right';
  if (down < edge_share) return 'top';
  if (down > 1 - edge_share) return 'bottom';
  return 'center';
}
