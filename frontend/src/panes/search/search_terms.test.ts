// @vitest-environment jsdom
import { describe, expect, test } from 'vitest';
import { highlight_search_terms } from './search_terms';

const marked = (markup: string, text: string, exact_accents = false) => {
  const holder = document.createElement('div');
  holder.append(highlight_search_terms(markup, { text, exact_accents }));
  return {
    marks: Array.from(holder.querySelectorAll('mark'), (mark) => mark.textContent),
    matches: Array.from(holder.querySelectorAll('.search-match'), (element) => element.textContent),
    text: holder.textContent,
  };
};

describe('highlight_search_terms', () => {
  test.each([
    ['Greek without accents marks accented words', 'ἐν ἀρχῇ ἦν ὁ λόγος', 'λογος', ['λόγος']],
    ['final sigma matches a medial sigma', 'ὁ λόγος καὶ λογοσ', 'ΛΌΓΟΣ', ['λόγος', 'λογοσ']],
    ['unpointed Hebrew marks pointed text', 'בְּרֵאשִׁית בָּרָא אֱלֹהִים', 'אלהים', ['אֱלֹהִים']],
    ['a star stands for any run', 'love loved lovely glove', 'love*', ['love', 'loved', 'lovely']],
    ['a question mark stands for one letter', 'love live lave leave', 'l?ve', ['love', 'live', 'lave']],
    ['whole words only, case folded', 'God gods Godhead', 'god', ['God']],
    ['excluded words are not marked', 'grace and truth', 'grace -truth', ['grace']],
    ['punctuation cuts a query word into words', 'a.b axb', 'a.b', ['a', 'b']],
  ])('%s', (_name, text, query, expected) => {
    expect(marked(text, query).marks).toEqual(expected);
  });

  test('exact accents keep accents and points apart', () => {
    expect(marked('λόγος λογος', 'λογος', true).marks).toEqual(['λογος']);
    expect(marked('אֱלֹהִים אלהים', 'אלהים', true).marks).toEqual(['אלהים']);
  });

  test('Strong’s words mark tagged words, leading zeros and case aside', () => {
    const markup = '<w strong="H430">God</w> <w strong="H1254 H853">created</w> <w strong="H4300">x</w>';
    expect(marked(markup, 'h0430').matches).toEqual(['God']);
    expect(marked(markup, 'H853').matches).toEqual(['created']);
    expect(marked(markup, 'h0430').marks).toEqual([]);
  });

  test('marks inside rendered elements keep the text whole', () => {
    const result = marked('<p>For God so <i>loved</i> the world</p>', 'loved world');
    expect(result.marks).toEqual(['loved', 'world']);
    expect(result.text).toBe('For God so loved the world');
  });
});
