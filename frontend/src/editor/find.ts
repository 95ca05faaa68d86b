// Find and replace over the text of a note. Text is gathered per block, so a match may run
// across marks but never across two paragraphs.
import type { Node } from '@tiptap/pm/model';

export interface Match {
  from: number;
  to: number;
}

export function find_matches(doc: Node, needle: string): Match[] {
  if (!needle) return [];
  const found: Match[] = [];
  doc.descendants((node, pos) => {
    if (!node.isTextblock) return true;
    let text = '';
    const places: number[] = [];
    node.descendants((child, offset) => {
      if (!child.isText) return;
      for (let index = 0; index < child.text!.length; index += 1) places.push(pos + 1 + offset + index);
      text += child.text;
    });
    for (let at = text.indexOf(needle); at >= 0; at = text.indexOf(needle, at + needle.length))
      found.push({ from: places[at], to: places[at + needle.length - 1] + 1 });
    return false;
  });
  return found;
}

// The first match that starts at or after `after`, else the first one.
export function next_match(matches: Match[], after: number): Match | null {
  return matches.find((match) => match.from >= after) ?? matches[0] ?? null;
}
