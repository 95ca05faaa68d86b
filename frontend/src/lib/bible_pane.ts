// The Bible pane's small rules: which record holds the selected verse, the colours of a
// highlighted verse, the labels of note markers, which word a pointer or the focus is on,
// and when a pointer movement drags a tab.
import type { ChapterVerse } from './commands/modules';

export interface MappedItem {
  id: string;
  kind: string;
  color?: string;
  label?: string;
  deleted?: boolean;
  passage?: { book: string; chapter: number; verse: number };
  [field: string]: unknown;
}

// Where the chapter's Strong's card stands and what it shows.
export interface StrongCardState {
  text: string;
  number: string;
  left: number;
  top: number;
}

export function covers(record: ChapterVerse, verse: number | null): boolean {
  return verse !== null && record.reference.verse <= verse && verse <= Math.max(record.end_verse, record.reference.verse);
}

export function items_of_verse(items: MappedItem[], book: string, chapter: number, verse: number): MappedItem[] {
  return items.filter(
    (item) => item.passage?.book === book && item.passage.chapter === chapter && item.passage.verse === verse,
  );
}

const colour_of = (item: MappedItem) => item.color ?? '';

// The background of a verse from its first highlight: the colour of the label it names
// when that label exists and is not deleted, else the highlight's own.
export function highlight_colour(verse_items: MappedItem[], all: MappedItem[]): string {
  const highlight = verse_items.find((item) => item.kind === 'highlight');
  if (!highlight) return '';
  const label = highlight.label ? all.find((item) => item.id === highlight.label && !item.deleted) : undefined;
  return label ? colour_of(label) : colour_of(highlight);
}

export function text_colour(colour: string): string {
  const match = /^#([0-9a-f]{2})([0-9a-f]{2})([0-9a-f]{2})$/i.exec(colour);
  if (!match) return '';
  const [r, g, b] = match.slice(1).map((part) => parseInt(part, 16));
  return 0.299 * r + 0.587 * g + 0.114 * b > 140 ? '#14202c' : '#ffffff';
}

// The tagged word an event inside the chapter landed in, or null. Only a rendered word with a
// Strong's number counts: the page root carries a `data-strong` attribute of its own (the
// Strong's display setting), so a bare `[data-strong]` search would find it from anywhere.
export function tagged_word(target: EventTarget | null, chapter: Element): HTMLElement | null {
  if (!(target instanceof Element)) return null;
  const word = target.closest<HTMLElement>('.markup-w[data-strong]');
  return word && chapter.contains(word) ? word : null;
}

// A verse of poetry begins with a line (`l`), maybe after stanza breaks (`br`). The pane
// shows it as a block whose first line carries the verse number; the breaks in front
// become a gap above the verse, so the number never stands alone on a line.
export interface VerseShape {
  markup: string;
  poetry: boolean;
  stanza: boolean;
}

const leading_breaks = /^(?:\s*<br\s*\/>)+/;
const starts_with_line = /^\s*<l[\s/>]/;

export function verse_shape(markup: string): VerseShape {
  const breaks = leading_breaks.exec(markup);
  const rest = breaks ? markup.slice(breaks[0].length) : markup;
  if (!starts_with_line.test(rest)) return { markup, poetry: false, stanza: false };
  return { markup: rest, poetry: true, stanza: breaks !== null };
}

export function note_marker_text(marker: string, index: number): string {
  return marker === '' ? String(index + 1) : marker;
}

export const drag_distance = 6;

export function is_drag(dx: number, dy: number): boolean {
  return Math.hypot(dx, dy) >= drag_distance;
}
