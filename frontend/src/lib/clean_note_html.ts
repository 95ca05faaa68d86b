// The note sanitiser: every HTML that enters a note (stored text, pasted text, the source
// view) and every HTML that leaves the editor passes here. Two passes: DOMPurify with our
// allow-list of elements, attributes and address schemes, then a walk that keeps only the
// picture addresses, link schemes, style properties and directions a note may carry.
import DOMPurify from 'dompurify';

const allowed_tags = [
  'p', 'br', 'strong', 'b', 'em', 'i', 'u', 's', 'sub', 'sup', 'span', 'mark',
  'h1', 'h2', 'h3', 'h4', 'h5', 'h6', 'blockquote', 'pre', 'code', 'ul', 'ol', 'li',
  'label', 'input', 'div', 'table', 'thead', 'tbody', 'tr', 'th', 'td', 'colgroup', 'col',
  'img', 'a', 'hr',
];

const allowed_attributes = [
  'href', 'src', 'alt', 'title', 'style', 'dir', 'colspan', 'rowspan', 'colwidth', 'width',
  'height', 'data-type', 'data-checked', 'type', 'checked',
];

const allowed_address = /^(?:(?:https?|mailto|tamsel|strong):|data:image\/(?:png|jpeg|webp);base64,)/i;
const link_address = /^(?:https?:\/\/|mailto:|tamsel:|strong:)/i;
const web_address = /^https?:\/\//i;
const picture_address = /^data:image\/(?:png|jpeg|webp);base64,[A-Za-z0-9+/=\s]*$/;

export const note_fonts = ['Noto Sans', 'Noto Sans Hebrew', 'Noto Sans Samaritan', 'Noto Sans Phoenician', 'Tamsel Paleo Hebrew'];

const colour = /^(?:#[0-9a-f]{3,8}|rgba?\([0-9\s.,%]*\)|[a-z]+)$/i;
const style_rules: Record<string, (value: string) => boolean> = {
  color: (value) => colour.test(value),
  'background-color': (value) => colour.test(value),
  'font-size': (value) => /^\d{1,2}(?:px|pt)$/i.test(value),
  'text-align': (value) => /^(?:left|right|center|justify)$/i.test(value),
  'line-height': (value) => ['1', '1.5', '2', '2.5', '3'].includes(value),
  'margin-left': (value) => /^(?:0|24|48|72|96|120)px$/.test(value),
  'font-family': (value) => note_fonts.includes(value.replace(/["']/g, '').trim()),
};

// The declarations of a style attribute, in order, with lower-case property names. A value
// that carried a ";" of its own falls apart here, and its pieces then match no rule.
function declarations(style: string): [string, string][] {
  const found: [string, string][] = [];
  for (const part of style.split(';')) {
    const colon = part.indexOf(':');
    if (colon < 0) continue;
    const name = part.slice(0, colon).trim().toLowerCase();
    const value = part.slice(colon + 1).trim();
    if (name) found.push([name, value]);
  }
  return found;
}

// Videos and frames of the web stay as a link to their address; anything else goes.
function replace_embeds(body: HTMLElement): void {
  for (const element of Array.from(body.querySelectorAll('iframe, video, embed'))) {
    const source = element.getAttribute('src') ?? element.querySelector('source')?.getAttribute('src') ?? '';
    if (web_address.test(source)) {
      const link = element.ownerDocument.createElement('a');
      link.setAttribute('href', source);
      link.textContent = `Video: ${source}`;
      element.replaceWith(link);
    } else element.remove();
  }
}

// Pasted office and web text carries its emphasis as style; keep it as elements, because the
// second pass drops those style properties.
const emphasis: [string, (name: string, value: string) => boolean][] = [
  ['strong', (name, value) => name === 'font-weight' && (value.toLowerCase() === 'bold' || (/^\d+$/.test(value) && Number(value) >= 600))],
  ['em', (name, value) => name === 'font-style' && value.toLowerCase() === 'italic'],
  ['u', (name, value) => name.startsWith('text-decoration') && /underline/i.test(value)],
  ['s', (name, value) => name.startsWith('text-decoration') && /line-through/i.test(value)],
  ['sup', (name, value) => name === 'vertical-align' && value.toLowerCase() === 'super'],
  ['sub', (name, value) => name === 'vertical-align' && value.toLowerCase() === 'sub'],
];

function styles_to_elements(body: HTMLElement): void {
  for (const element of Array.from(body.querySelectorAll('[style]'))) {
    const found = declarations(element.getAttribute('style') ?? '');
    for (const [tag, matches] of emphasis) {
      if (!found.some(([name, value]) => matches(name, value))) continue;
      const wrapper = element.ownerDocument.createElement(tag);
      wrapper.append(...Array.from(element.childNodes));
      element.append(wrapper);
    }
  }
}

function check_element(element: Element): void {
  const tag = element.tagName.toLowerCase();
  if (tag === 'img' && !picture_address.test(element.getAttribute('src') ?? '')) {
    element.remove();
    return;
  }
  if (tag === 'input' && (element.getAttribute('type') ?? '').toLowerCase() !== 'checkbox') {
    element.remove();
    return;
  }
  if (tag === 'a' && element.hasAttribute('href') && !link_address.test(element.getAttribute('href') ?? ''))
    element.removeAttribute('href');
  if (element.hasAttribute('style')) {
    const kept = declarations(element.getAttribute('style') ?? '').filter(([name, value]) => style_rules[name]?.(value));
    if (kept.length) element.setAttribute('style', kept.map(([name, value]) => `${name}: ${value}`).join('; '));
    else element.removeAttribute('style');
  }
  const dir = element.getAttribute('dir');
  if (dir !== null && !['ltr', 'rtl', 'auto'].includes(dir)) element.removeAttribute('dir');
}

export function clean_note_html(html: string): string {
  const parser = new DOMParser();
  const first = parser.parseFromString(html, 'text/html');
  replace_embeds(first.body);
  styles_to_elements(first.body);
  const purified = DOMPurify.sanitize(first.body.innerHTML, {
    ALLOWED_TAGS: allowed_tags,
    ALLOWED_ATTR: allowed_attributes,
    ALLOWED_URI_REGEXP: allowed_address,
    // Only href and src hold addresses; every other allowed attribute is kept whatever it says.
    ADD_URI_SAFE_ATTR: allowed_attributes.filter((name) => name !== 'href' && name !== 'src'),
    ALLOW_DATA_ATTR: false,
    ALLOW_ARIA_ATTR: false,
  }) as string;
  const second = parser.parseFromString(purified, 'text/html');
  for (const element of Array.from(second.body.querySelectorAll('*'))) if (element.isConnected) check_element(element);
  return second.body.innerHTML;
}
