// Marking the words of a search query in a rendered hit: tagged words carrying a searched
// Strong's number get the class search-match, and every word of the text whose folded form
// matches a query word is wrapped in a mark element. Folding follows the search indexes:
// lower case, canonical decomposition, final sigma as sigma, and without exact accents no
// combining marks, so λογος marks λόγος and unpointed Hebrew marks pointed text.
import { render_markup } from '../../lib/markup';

export interface QueryTerms {
  strongs: Set<string>;
  patterns: RegExp[];
  // All patterns as one search over a whole text whose folding keeps its length (ASCII).
  whole: RegExp | null;
}

const plain_ascii = /^[\x00-\x7f]*$/;

export function fold_text(text: string, exact_accents: boolean): string {
  // Plain ASCII has nothing to decompose; most words of most hits are such.
  if (plain_ascii.test(text)) return text.toLowerCase();
  const folded = text.toLowerCase().normalize('NFD').replace(/ς/g, 'σ');
  return exact_accents ? folded : folded.replace(/\p{M}/gu, '');
}

const strong_word = /^[HG]\d+$/i;
const word_character = '[\\p{L}\\p{N}\\p{M}]';

// "h0430" and "H430" are the same number.
export function normal_strong(word: string): string {
  const upper = word.toUpperCase();
  return upper[0] + upper.slice(1).replace(/^0+(?=\d)/, '');
}

const escape = (text: string) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

// The terms of the last query, kept: every hit of a page is marked with the same query.
let last_terms: { text: string; exact_accents: boolean; terms: QueryTerms } | null = null;

export function query_terms(text: string, exact_accents: boolean): QueryTerms {
  if (last_terms && last_terms.text === text && last_terms.exact_accents === exact_accents) return last_terms.terms;
  const terms = parse_terms(text, exact_accents);
  last_terms = { text, exact_accents, terms };
  return terms;
}

function parse_terms(text: string, exact_accents: boolean): QueryTerms {
  const strongs = new Set<string>();
  const patterns: RegExp[] = [];
  const bodies: string[] = [];
  for (const word of text.split(/\s+/)) {
    if (word === '' || word.startsWith('-')) continue;
    if (strong_word.test(word)) {
      strongs.add(normal_strong(word));
      continue;
    }
    for (const run of fold_text(word, exact_accents).match(/[\p{L}\p{N}\p{M}*?]+/gu) ?? []) {
      if (!/[\p{L}\p{N}]/u.test(run)) continue;
      const body = Array.from(run, (character) =>
        character === '*' ? '.*' : character === '?' ? '.' : escape(character),
      ).join('');
      patterns.push(new RegExp(`^${body}$`, 'u'));
      bodies.push(
        Array.from(run, (character) =>
          character === '*' ? `${word_character}*` : character === '?' ? word_character : escape(character),
        ).join(''),
      );
    }
  }
  const whole =
    bodies.length > 0
      ? new RegExp(`(?<!${word_character})(?:${bodies.join('|')})(?!${word_character})`, 'gu')
      : null;
  return { strongs, patterns, whole };
}

const word_run = /[\p{L}\p{N}\p{M}]+/gu;

// The spans [start, end) of the words of a text that match the query.
function matched_words(text: string, terms: QueryTerms, exact_accents: boolean): [number, number][] {
  const spans: [number, number][] = [];
  if (terms.whole && plain_ascii.test(text)) {
    for (const match of text.toLowerCase().matchAll(terms.whole)) spans.push([match.index, match.index + match[0].length]);
    return spans;
  }
  for (const match of text.matchAll(word_run)) {
    const folded = fold_text(match[0], exact_accents);
    if (terms.patterns.some((pattern) => pattern.test(folded))) spans.push([match.index, match.index + match[0].length]);
  }
  return spans;
}

function mark_text_node(node: Text, terms: QueryTerms, exact_accents: boolean): void {
  const text = node.data;
  const spans = matched_words(text, terms, exact_accents);
  if (spans.length === 0) return;
  const pieces: (string | HTMLElement)[] = [];
  let last = 0;
  for (const [start, end] of spans) {
    if (start > last) pieces.push(text.slice(last, start));
    const mark = document.createElement('mark');
    mark.textContent = text.slice(start, end);
    pieces.push(mark);
    last = end;
  }
  if (last < text.length) pieces.push(text.slice(last));
  node.replaceWith(...pieces);
}

// The rendered markup of a hit with the query's matches marked.
export function highlight_search_terms(markup: string, query: { text?: string; exact_accents?: boolean }): DocumentFragment {
  const fragment = render_markup(markup);
  const exact = query.exact_accents === true;
  const terms = query_terms(query.text ?? '', exact);
  if (terms.strongs.size > 0)
    for (const element of Array.from(fragment.querySelectorAll<HTMLElement>('[data-strong]'))) {
      const numbers = (element.dataset.strong ?? '').split(/\s+/).filter(Boolean).map(normal_strong);
      if (numbers.some((number) => terms.strongs.has(number))) element.classList.add('search-match');
    }
  if (terms.patterns.length > 0) {
    const walker = document.createTreeWalker(fragment, NodeFilter.SHOW_TEXT);
    const nodes: Text[] = [];
    while (walker.nextNode()) nodes.push(walker.currentNode as Text);
    for (const node of nodes) mark_text_node(node, terms, exact);
  }
  return fragment;
}
