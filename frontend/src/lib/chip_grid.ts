// A box of chips (chapters, verses) as one stop of the Tab key: the chip that holds the stop
// is the active one (else the first that can be pressed), the arrow keys move within the box,
// Up and Down by the rows the chips wrap into, and Home and End go to its ends.

const moves = new Set(['ArrowLeft', 'ArrowRight', 'ArrowUp', 'ArrowDown', 'Home', 'End']);

function chips(box: HTMLElement): HTMLButtonElement[] {
  return Array.from(box.querySelectorAll<HTMLButtonElement>('button')).filter((chip) => !chip.disabled);
}

// The chip one row above or below `from`, nearest to it across.
function chip_in_next_row(all: HTMLButtonElement[], from: HTMLButtonElement, down: boolean): HTMLButtonElement | null {
  const start = from.getBoundingClientRect();
  const rows = all
    .map((chip) => ({ chip, box: chip.getBoundingClientRect() }))
    .filter(({ box }) => (down ? box.top > start.bottom - 1 : box.bottom < start.top + 1));
  if (rows.length === 0) return null;
  const row_top = down ? Math.min(...rows.map(({ box }) => box.top)) : Math.max(...rows.map(({ box }) => box.top));
  const centre = start.left + start.width / 2;
  const distance = (box: DOMRect) => Math.abs(box.left + box.width / 2 - centre);
  return rows.filter(({ box }) => Math.abs(box.top - row_top) < 1).sort((a, b) => distance(a.box) - distance(b.box))[0].chip;
}

export function target_chip(all: HTMLButtonElement[], from: HTMLButtonElement, key: string): HTMLButtonElement | null {
  const at = all.indexOf(from);
  if (key === 'Home') return all[0] ?? null;
  if (key === 'End') return all.at(-1) ?? null;
  if (key === 'ArrowLeft' || key === 'ArrowRight') {
    const step = (key === 'ArrowRight') === (getComputedStyle(from).direction !== 'rtl') ? 1 : -1;
    return all[at + step] ?? null;
  }
  return chip_in_next_row(all, from, key === 'ArrowDown');
}

export function chip_grid(box: HTMLElement, _watch?: unknown): { update: () => void; destroy: () => void } {
  const hold_stop = (stop?: HTMLButtonElement) => {
    const all = chips(box);
    const holder = stop ?? all.find((chip) => chip.classList.contains('active')) ?? all[0];
    for (const chip of box.querySelectorAll<HTMLButtonElement>('button')) chip.tabIndex = chip === holder ? 0 : -1;
  };
  const key = (event: KeyboardEvent) => {
    if (!moves.has(event.key) || event.altKey || event.ctrlKey || event.metaKey) return;
    const from = (event.target as Element).closest?.('button');
    if (!(from instanceof HTMLButtonElement) || !box.contains(from)) return;
    event.preventDefault();
    const target = target_chip(chips(box), from, event.key);
    if (!target) return;
    hold_stop(target);
    target.focus();
  };
  const focus_in = (event: FocusEvent) => {
    const chip = (event.target as Element).closest?.('button');
    if (chip instanceof HTMLButtonElement) hold_stop(chip);
  };
  box.addEventListener('keydown', key);
  box.addEventListener('focusin', focus_in);
  hold_stop();
  requestAnimationFrame(() => hold_stop());
  return {
    // The chips changed (another book, chapter or verse): the stop goes back to the active
    // chip unless the focus is walking the box.
    update: () =>
      requestAnimationFrame(() => {
        if (!box.contains(document.activeElement)) hold_stop();
      }),
    destroy: () => {
      box.removeEventListener('keydown', key);
      box.removeEventListener('focusin', focus_in);
    },
  };
}
