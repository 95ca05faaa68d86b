// Popovers and cards that Escape closes: the one opened last is the innermost and closes
// first, and the focus goes back to the element that opened it when the focus was inside the
// popover or has been lost with it. A popover leaves the list when it closes in any way.

interface Popover {
  close: () => void;
  opener: HTMLElement | null;
  element: Element | null;
}

const open: Popover[] = [];

// Registers an open popover; the returned function forgets it (call it when it closes).
export function open_popover(close: () => void, element: Element | null = null, opener: Element | null = document.activeElement): () => void {
  const entry: Popover = { close, element, opener: opener instanceof HTMLElement && opener !== document.body ? opener : null };
  open.push(entry);
  return () => {
    const at = open.indexOf(entry);
    if (at >= 0) open.splice(at, 1);
  };
}

// Closes the innermost popover; false when none is open.
export function close_innermost(): boolean {
  const entry = open.pop();
  if (!entry) return false;
  const active = document.activeElement;
  const focus_inside = !active || active === document.body || (entry.element?.contains(active) ?? false);
  entry.close();
  if (focus_inside && entry.opener?.isConnected) entry.opener.focus();
  return true;
}

// Escape while no dialog is open closes the innermost popover, before the page's own uses of
// the key: a dialog keeps its own Escape, and so does the note editor in full screen.
export function escape_key(event: KeyboardEvent): void {
  if (event.key !== 'Escape' || event.defaultPrevented || document.querySelector('dialog[open]')) return;
  if ((event.target as Element | null)?.closest?.('.editor-full')) return;
  if (close_innermost()) {
    event.preventDefault();
    event.stopPropagation();
  }
}

// A Svelte action for a popover element: open while the element is on the page.
export function popover(element: HTMLElement, close: () => void): { destroy: () => void } {
  const forget = open_popover(() => close(), element);
  return { destroy: forget };
}
