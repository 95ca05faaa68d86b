// Scroll positions of a pane body: every element inside it (the body too) that is scrolled,
// by its path of child indexes, so that the same places can be scrolled again after the body
// was off the page (a hidden tab, a moved or parked pane).

export interface ScrollSpot {
  path: number[];
  top: number;
  left: number;
}

export function scroll_positions(body: Element): ScrollSpot[] {
  const spots: ScrollSpot[] = [];
  const walk = (element: Element, path: number[]) => {
    if (element.scrollTop !== 0 || element.scrollLeft !== 0) spots.push({ path, top: element.scrollTop, left: element.scrollLeft });
    Array.from(element.children).forEach((child, index) => walk(child, [...path, index]));
  };
  walk(body, []);
  return spots;
}

function follow(body: Element, path: number[]): Element | null {
  let element: Element | undefined = body;
  for (const index of path) {
    element = element?.children[index];
    if (!element) return null;
  }
  return element ?? null;
}

// Content may arrive some frames after the body is back, so this tries again on each frame
// until every offset holds, at most this many frames.
export const scroll_restore_frames = 90;

// An element that something else scrolls between two attempts (the reader, or the pane
// bringing its selected verse into view) is left where that put it.
export function restore_scroll(body: Element, spots: ScrollSpot[], frames = scroll_restore_frames): void {
  if (spots.length === 0) return;
  let left = frames;
  const pending = new Map(spots.map((spot) => [spot, null as number | null]));
  const attempt = () => {
    left -= 1;
    let done = body.isConnected;
    if (done)
      for (const [spot, reached] of pending) {
        const element = follow(body, spot.path);
        if (!element) {
          done = false;
          continue;
        }
        if (reached !== null && Math.abs(element.scrollTop - reached) > 1) {
          pending.delete(spot);
          continue;
        }
        element.scrollTop = spot.top;
        element.scrollLeft = spot.left;
        pending.set(spot, element.scrollTop);
        if (Math.abs(element.scrollTop - spot.top) > 1) done = false;
      }
    if (!done && pending.size > 0 && left > 0) requestAnimationFrame(attempt);
  };
  requestAnimationFrame(attempt);
}

// Scrolls `container` alone, by the least distance, so that `element` inside it is in view
// below `top_inset` pixels (a sticky heading row); the page and the dock around it stay put.
export function reveal(container: Element, element: Element, top_inset = 0): void {
  const outer = container.getBoundingClientRect();
  const inner = element.getBoundingClientRect();
  const top = outer.top + top_inset;
  if (inner.top < top) container.scrollTop -= top - inner.top;
  else if (inner.bottom > outer.bottom) container.scrollTop += Math.min(inner.bottom - outer.bottom, inner.top - top);
}

// A Svelte action: `callback` runs on the next frame after each change of the element's size,
// and once when it is first laid out.
export function on_resize(element: Element, callback: () => void): { destroy: () => void } {
  const observer = new ResizeObserver(() => requestAnimationFrame(callback));
  observer.observe(element);
  return { destroy: () => observer.disconnect() };
}
