// The one renderer of stored markup. The fragment is parsed as XML and every display node is
// built anew from an allow-list of elements and attributes: stored text never reaches the
// page as HTML, so it cannot add scripts, handlers or addresses.
import { parse_reference } from './commands/modules';
import { is_known_book } from './books';
import { go_to, open_strong_entry } from './reading.svelte';
import { strip_points, unstripped_text } from './points';
import { first_strong, strong_entry_cache } from './strong';
import { open_popover } from './popovers';

const display_tag: Record<string, string> = {
  p: 'span',
  br: 'br',
  i: 'i',
  b: 'b',
  sc: 'span',
  red: 'span',
  h: 'span',
  l: 'span',
  w: 'span',
  note: 'span',
  ref: 'span',
  foreign: 'span',
};

const strong_value = /^[HG]\d+(?:\s+[HG]\d+)*$/;
const reference_target = /^([1-6]?[A-Z][A-Z0-9]{1,2}) ([1-9]\d*)(?::(\d+)(?:-(\d+))?)?$/;
const largest_number = 4294967295;
const xhtml = 'http://www.w3.org/1999/xhtml';

// Where rendered markup is shown. The Bible pane's chapter region shows its own Strong's card
// and pins a word on click, so the words it holds need no handlers of their own: a chapter
// holds hundreds of them, and each would take six.
export type MarkupPlace = 'anywhere' | 'chapter';

export interface LinkPlace {
  book: string;
  chapter: number;
  verse: number | null;
}

function text_node(text: string, strip: boolean): Text {
  const node = document.createTextNode(strip ? strip_points(text) : text);
  unstripped_text.set(node, text);
  return node;
}

function as_text(markup: string): DocumentFragment {
  const fragment = document.createDocumentFragment();
  fragment.append(text_node(markup, false));
  return fragment;
}

function parse(markup: string): Element | null {
  if (/<!(?:DOCTYPE|ENTITY)/i.test(markup)) return null;
  const parsed = new DOMParser().parseFromString(`<root>${markup}</root>`, 'application/xml');
  const root = parsed.documentElement;
  // WebKit marks an error with an XHTML parsererror element; other engines replace the root.
  if (!root || root.localName !== 'root' || root.namespaceURI !== null) return null;
  if (parsed.getElementsByTagNameNS(xhtml, 'parsererror').length > 0) return null;
  return root;
}

// Stored markup as display nodes; with `strip`, Hebrew points are left out of the text.
// Nodes made for the chapter region must stay inside it.
export function render_markup(markup: string, strip = false, place: MarkupPlace = 'anywhere'): DocumentFragment {
  const root = parse(markup);
  if (!root) return as_text(markup);
  const fragment = document.createDocumentFragment();
  convert_children(root, fragment, strip, place);
  return fragment;
}

// The plain text of stored markup, notes included, points kept.
export function markup_text(markup: string): string {
  return render_markup(markup).textContent ?? '';
}

function convert_children(from: Node, into: Node, strip: boolean, place: MarkupPlace): void {
  for (const child of Array.from(from.childNodes)) {
    if (child.nodeType === Node.TEXT_NODE) {
      into.appendChild(text_node((child as Text).data, strip));
    } else if (child.nodeType === Node.ELEMENT_NODE) {
      const element = child as Element;
      const tag = element.namespaceURI === null ? display_tag[element.localName] : undefined;
      if (tag === undefined || !Object.hasOwn(display_tag, element.localName))
        into.appendChild(text_node(element.textContent ?? '', strip));
      else into.appendChild(display_element(element, tag, strip, place));
    }
    // Comments, processing instructions and CDATA sections are dropped.
  }
}

function display_element(element: Element, tag: string, strip: boolean, place: MarkupPlace): HTMLElement {
  const name = element.localName;
  const shown = document.createElement(tag);
  shown.className = name === 'ref' ? 'markup-text' : `markup-${name}`;
  if (name === 'w') tagged_word(element, shown, place);
  else if (name === 'ref') reference(element.getAttribute('target') ?? '', shown);
  else if (name === 'foreign') foreign(element, shown);
  if (tag !== 'br') convert_children(element, shown, strip, place);
  return shown;
}

function inside_chapter(element: Element): boolean {
  return element.closest('.chapter') !== null;
}

function activates(event: KeyboardEvent): boolean {
  return event.key === 'Enter' || event.key === ' ';
}

function tagged_word(element: Element, shown: HTMLElement, place: MarkupPlace): void {
  const tip = [element.getAttribute('lemma') ?? '', element.getAttribute('morph') ?? '']
    .filter((part) => part !== '')
    .join(' · ');
  if (tip) shown.title = tip;
  const value = element.getAttribute('strong') ?? '';
  if (!strong_value.test(value)) return;
  const number = first_strong(value);
  shown.dataset.strong = value;
  shown.tabIndex = 0;
  shown.setAttribute('role', 'button');
  shown.setAttribute('aria-label', `Strong’s ${value}`);
  if (place === 'chapter') return;
  // Inside the Bible pane's chapter the pane shows its own card and pins on click.
  const show = () => {
    if (!inside_chapter(shown)) void show_strong_card(shown, number);
  };
  const hide = () => {
    if (!inside_chapter(shown)) close_strong_card();
  };
  shown.addEventListener('pointerenter', show);
  shown.addEventListener('focus', show);
  shown.addEventListener('pointerleave', hide);
  shown.addEventListener('blur', hide);
  shown.addEventListener('click', () => {
    if (!inside_chapter(shown)) void open_strong_entry(number);
  });
  shown.addEventListener('keydown', (event) => {
    if (!activates(event) || inside_chapter(shown)) return;
    event.preventDefault();
    void open_strong_entry(number);
  });
}

// The place a reference target names when it is a book code with numbers, checked without
// asking the native side; null when the reference parser must read it.
export function direct_reference(target: string): LinkPlace | null {
  const match = reference_target.exec(target);
  if (!match || !is_known_book(match[1])) return null;
  const numbers = match.slice(2).filter((part) => part !== undefined).map(Number);
  if (numbers.some((number) => number > largest_number)) return null;
  const [chapter, verse, end] = numbers;
  if (end !== undefined && end < verse) return null;
  return { book: match[1], chapter, verse: verse ?? null };
}

function reference(target: string, shown: HTMLElement): void {
  const place = direct_reference(target);
  if (place) {
    make_link(shown, place);
    return;
  }
  parse_reference(target).then(
    (parsed) => make_link(shown, { book: parsed.book, chapter: parsed.chapter, verse: parsed.verse ?? null }),
    () => {},
  );
}

function make_link(shown: HTMLElement, place: LinkPlace): void {
  shown.classList.add('markup-ref');
  shown.tabIndex = 0;
  shown.setAttribute('role', 'link');
  const go = () => go_to(place);
  shown.addEventListener('click', go);
  shown.addEventListener('keydown', (event) => {
    if (!activates(event)) return;
    event.preventDefault();
    go();
  });
}

function foreign(element: Element, shown: HTMLElement): void {
  const lang = element.getAttribute('lang') ?? '';
  if (/^[a-zA-Z-]+$/.test(lang)) shown.lang = lang;
  const dir = element.getAttribute('dir');
  if (dir === 'ltr' || dir === 'rtl') shown.dir = dir;
}

// The floating Strong's card of tagged words outside the chapter: at most one per page.
let card: HTMLElement | null = null;
let card_anchor: Element | null = null;
let card_serial = 0;
let forget_card: (() => void) | null = null;

export function close_strong_card(): void {
  forget_card?.();
  forget_card = null;
  card_serial += 1;
  card_anchor = null;
  card?.remove();
  card = null;
}

export function strong_card_anchor(): Element | null {
  return card_anchor;
}

export async function show_strong_card(anchor: HTMLElement, number: string): Promise<void> {
  close_strong_card();
  card_anchor = anchor;
  const serial = card_serial;
  try {
    const entry = await strong_entry_cache.get(number);
    if (serial !== card_serial || !anchor.isConnected) return;
    const shown = document.createElement('div');
    shown.className = 'strong-card';
    shown.setAttribute('role', 'tooltip');
    const heading = document.createElement('strong');
    heading.textContent = number;
    shown.append(heading, render_markup(entry));
    const box = anchor.getBoundingClientRect();
    shown.style.setProperty('--card-left', `${box.left}px`);
    shown.style.setProperty('--card-top', `${box.bottom + 8}px`);
    document.body.append(shown);
    card = shown;
    forget_card = open_popover(close_strong_card, shown, anchor);
  } catch {
    // Only the card of this anchor closes; a newer one stays.
    if (serial === card_serial) close_strong_card();
  }
}
