// Hebrew points (cantillation marks and vowel points), hidden in the Paleo-Hebrew style and
// given back when the text is copied.

const point = /[\u0591-\u05BD\u05BF\u05C1\u05C2\u05C4\u05C5\u05C7]/u;
const points = new RegExp(point.source, 'gu');

export function is_hebrew_point(character: string): boolean {
  return point.test(character);
}

export function strip_points(text: string): string {
  return text.replace(points, '');
}

// The text each displayed text node had before its points were stripped.
export const unstripped_text = new WeakMap<Text, string>();

// The characters of `original` that stand at displayed offsets start..end of its stripped
// form, each letter with the points that follow it.
export function pointed_slice(original: string, start: number, end: number): string {
  let counted = 0;
  let taken = '';
  for (const character of original) {
    const isPoint = is_hebrew_point(character);
    if (!isPoint) counted += character.length;
    if (counted > start && counted <= end) taken += character;
  }
  return taken;
}

// The text of a selection range with the points that the display hid put back.
export function pointed_selection_text(range: Range): string {
  const root = range.commonAncestorContainer;
  const nodes: Text[] = [];
  if (root.nodeType === Node.TEXT_NODE) nodes.push(root as Text);
  else {
    const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode())
      if (range.intersectsNode(node)) nodes.push(node as Text);
  }
  return nodes
    .map((node) => {
      const start = node === range.startContainer ? range.startOffset : 0;
      const end = node === range.endContainer ? range.endOffset : node.length;
      const original = unstripped_text.get(node) ?? node.data;
      if (original === node.data) return node.data.slice(start, end);
      return pointed_slice(original, start, end);
    })
    .join('');
}
