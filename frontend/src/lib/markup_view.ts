// Svelte actions that fill a container with rendered stored markup.
import { close_strong_card, markup_text, render_markup, strong_card_anchor, type MarkupPlace } from './markup';
import { word_difference_pieces } from './differences';

export interface MarkupSource {
  source: string;
  paleo?: boolean;
  place?: MarkupPlace;
}

export function markup_view(node: HTMLElement, parameters: MarkupSource) {
  const fill = ({ source, paleo = false, place }: MarkupSource) => node.replaceChildren(render_markup(source, paleo, place));
  fill(parameters);
  return {
    update: fill,
    destroy() {
      const anchor = strong_card_anchor();
      if (anchor && node.contains(anchor)) close_strong_card();
    },
  };
}

export interface DifferenceSource {
  source: string;
  other: string;
}

// The source text with every word that the other text does not share marked.
export function mark_word_differences(node: HTMLElement, parameters: DifferenceSource) {
  const fill = ({ source, other }: DifferenceSource) => {
    const pieces = word_difference_pieces(markup_text(source), markup_text(other));
    node.replaceChildren(
      ...pieces.map((piece) => {
        if (!piece.marked) return document.createTextNode(piece.text);
        const mark = document.createElement('mark');
        mark.textContent = piece.text;
        return mark;
      }),
    );
  };
  fill(parameters);
  return { update: fill };
}
