// Verse mentions in running text ("John 3:16", "1 Cor 13:4-7", "ps 23:1"), found by book name
// or by any short word in the place of one; the reference parser decides which are real.
import { canonical_books, other_books } from '../lib/books';

export interface VerseMention {
  index: number;
  text: string;
}

const escape = (text: string) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

const names = [...canonical_books, ...other_books]
  .map(([, name]) => name)
  .sort((a, b) => b.length - a.length)
  .map((name) => escape(name).replace(/ /g, '\\s+'));

const pattern = new RegExp(`\\b(?:${names.join('|')}|(?:[1-3]\\s*)?[a-z]{2,})\\s+\\d+:\\d+(?:-\\d+)?\\b`, 'giu');

export function find_verse_mentions(text: string): VerseMention[] {
  return Array.from(text.matchAll(pattern), (found) => ({ index: found.index, text: found[0] }));
}
