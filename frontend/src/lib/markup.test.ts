// @vitest-environment jsdom
import { beforeEach, describe, expect, test } from 'vitest';
import { close_strong_card, direct_reference, markup_text, render_markup, show_strong_card } from './markup';
import { pointed_selection_text } from './points';
import { navigation } from './stores.svelte';
import { strong_entry_cache } from './strong';
import { install_bridge, settle, type FakeBridge } from './testing/bridge';

let bridge: FakeBridge;

beforeEach(() => {
  bridge = install_bridge({
    parse_reference: ({ text }) => {
      if (text === 'John 3:16') return { book: 'JHN', chapter: 3, verse: 16, end_verse: null };
      throw 'Unknown book: Hezekiah';
    },
    strong_entry: ({ number }) => `<b>${number}</b> entry`,
  });
  strong_entry_cache.clear();
  document.body.replaceChildren();
});

function shown(markup: string, strip = false): HTMLElement {
  const box = document.createElement('div');
  box.append(render_markup(markup, strip));
  document.body.append(box);
  return box;
}

describe('the markup renderer', () => {
  test.each([
    ['<p>a</p>', 'SPAN.markup-p', 'a'],
    ['<i>a</i>', 'I.markup-i', 'a'],
    ['<b>a</b>', 'B.markup-b', 'a'],
    ['<sc>a</sc>', 'SPAN.markup-sc', 'a'],
    ['<red>a</red>', 'SPAN.markup-red', 'a'],
    ['<h>a</h>', 'SPAN.markup-h', 'a'],
    ['<l>a</l>', 'SPAN.markup-l', 'a'],
    ['<note>a</note>', 'SPAN.markup-note', 'a'],
    ['<foreign>a</foreign>', 'SPAN.markup-foreign', 'a'],
    ['<br/>', 'BR.markup-br', ''],
  ])('shows %s as %s', (markup, display, text) => {
    const box = shown(markup);
    const element = box.firstElementChild as HTMLElement;
    expect(`${element.tagName}.${element.className}`).toBe(display);
    expect(box.textContent).toBe(text);
  });

  test.each([
    ['a<note>b</note>c', 'abc'],
    ['a<br/>b', 'ab'],
    ['<unknown>y<b>z</b></unknown>', 'yz'],
    ['<b>unclosed', '<b>unclosed'],
    ['<!DOCTYPE x><b>a</b>', '<!DOCTYPE x><b>a</b>'],
    ['<!entity x "y">', '<!entity x "y">'],
    ['a<!-- hidden -->b<![CDATA[c]]><?pi d?>', 'ab'],
    ['<B>upper</B>', 'upper'],
  ])('gives %s the text %s', (markup, text) => {
    expect(markup_text(markup)).toBe(text);
  });

  test('keeps an element outside the table as one text node', () => {
    const box = shown('<unknown>y<b>z</b></unknown>');
    expect(box.childNodes.length).toBe(1);
    expect(box.firstChild?.nodeType).toBe(Node.TEXT_NODE);
  });

  test('turns hostile markup into inert text and allowed elements only', () => {
    const hostile = [
      '<script>window.ran = 1</script>',
      '<b onclick="window.ran = 1" style="color:red" id="x">bold</b>',
      '<ref target="javascript:window.ran=1" href="javascript:alert(1)">go</ref>',
      '<b xmlns="http://www.w3.org/1999/xhtml"><script>window.ran = 1</script></b>',
      '<h:img xmlns:h="http://www.w3.org/1999/xhtml" src="x" onerror="window.ran = 1"/>',
      '<svg xmlns="http://www.w3.org/2000/svg" onload="window.ran = 1"/>',
      '<w strong="H1" onfocus="window.ran = 1" lemma="&lt;img src=x onerror=alert(1)&gt;">w</w>',
      '<foreign lang="he onmouseover=x" dir="auto">f</foreign>',
    ];
    const box = shown(hostile.join(''));
    const allowed = new Set(['SPAN', 'I', 'B', 'BR']);
    const attributes = new Set(['class', 'title', 'data-strong', 'tabindex', 'role', 'aria-label', 'lang', 'dir']);
    for (const element of box.querySelectorAll('*')) {
      expect(allowed.has(element.tagName), element.tagName).toBe(true);
      for (const attribute of element.getAttributeNames()) expect(attributes.has(attribute), attribute).toBe(true);
    }
    // Each piece alone: the hostile ones are text, never live elements.
    for (const markup of [hostile[0], hostile[3], hostile[4], hostile[5], '<img src=x onerror=alert(1)>'])
      expect(shown(markup).querySelector('*'), markup).toBeNull();
    expect(box.querySelector('.markup-b')?.getAttributeNames()).toEqual(['class']);
    expect(box.querySelector('.markup-w')?.getAttribute('title')).toBe('<img src=x onerror=alert(1)>');
    expect(box.querySelector('.markup-foreign')?.getAttributeNames()).toEqual(['class']);
    expect(box.textContent).toContain('window.ran = 1');
  });

  test('tags words with a valid Strong’s value and keeps the tooltip of every word', () => {
    const box = shown('<w strong="H1254 H853" lemma="bara" morph="V">created</w><w strong="H12a" lemma="x" morph="N">plain</w>');
    const [tagged, plain] = Array.from(box.querySelectorAll<HTMLElement>('.markup-w'));
    expect(tagged.dataset.strong).toBe('H1254 H853');
    expect(tagged.getAttribute('role')).toBe('button');
    expect(tagged.getAttribute('aria-label')).toBe('Strong’s H1254 H853');
    expect(tagged.tabIndex).toBe(0);
    expect(tagged.title).toBe('bara · V');
    expect(plain.dataset.strong).toBeUndefined();
    expect(plain.getAttribute('role')).toBeNull();
    expect(plain.title).toBe('x · N');
  });

  test('copies lang and dir of foreign text only when they are valid', () => {
    const box = shown('<foreign lang="he" dir="rtl">a</foreign><foreign lang="x y" dir="up">b</foreign>');
    const [good, bad] = Array.from(box.querySelectorAll<HTMLElement>('.markup-foreign'));
    expect([good.lang, good.dir]).toEqual(['he', 'rtl']);
    expect([bad.getAttribute('lang'), bad.getAttribute('dir')]).toEqual([null, null]);
  });
});

describe('reference links', () => {
  test.each([
    ['JHN 3:16', { book: 'JHN', chapter: 3, verse: 16 }],
    ['TOB 2', { book: 'TOB', chapter: 2, verse: null }],
    ['GEN 1:1-3', { book: 'GEN', chapter: 1, verse: 1 }],
    ['JHN 3:16-15', null],
    ['JHN 0:1', null],
    ['XYZ 1:1', null],
    ['JHN 4294967296:1', null],
    ['John 3:16', null],
  ])('reads %s directly as %j', (target, place) => {
    expect(direct_reference(target)).toEqual(place);
  });

  test('links at once, after the parser answers, or never', async () => {
    const box = shown('<ref target="JHN 3:16">a</ref><ref target="John 3:16">b</ref><ref target="JHN 3:16-15">c</ref>');
    const [direct, parsed, broken] = Array.from(box.querySelectorAll<HTMLElement>('span'));
    expect(direct.classList.contains('markup-ref')).toBe(true);
    expect(direct.getAttribute('role')).toBe('link');
    expect(parsed.classList.contains('markup-ref')).toBe(false);
    expect(bridge.calls.map((call) => call.args.text)).toEqual(['John 3:16', 'JHN 3:16-15']);
    await settle();
    expect(parsed.classList.contains('markup-ref')).toBe(true);
    expect(broken.className).toBe('markup-text');
    expect(broken.getAttribute('role')).toBeNull();

    navigation.book = 'GEN';
    navigation.chapter = 1;
    navigation.verse = null;
    direct.click();
    expect([navigation.book, navigation.chapter, navigation.verse]).toEqual(['JHN', 3, 16]);
    navigation.book = 'GEN';
    parsed.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter' }));
    expect(navigation.book).toBe('JHN');
  });
});

describe('Hebrew points', () => {
  const word = 'בְּרֵאשִׁית';

  test('are stripped from the display and come back when the selection is copied', () => {
    const box = shown(`<foreign lang="he">${word}</foreign>`, true);
    const node = box.querySelector('.markup-foreign')!.firstChild as Text;
    expect(node.data).toBe('בראשית');
    const range = document.createRange();
    range.setStart(node, 1);
    range.setEnd(node, 3);
    expect(pointed_selection_text(range)).toBe('רֵא');
    range.setStart(node, 0);
    expect(pointed_selection_text(range)).toBe('בְּרֵא');
  });

  test('keep maqaf, paseq, sof pasuq and nun hafukha', () => {
    expect(box_text('\u05D0\u05BE\u05D1\u05C0\u05C3\u05C6\u05B0')).toBe('\u05D0\u05BE\u05D1\u05C0\u05C3\u05C6');
  });

  function box_text(text: string) {
    return shown(text, true).textContent;
  }
});

describe('the Strong’s card', () => {
  test('fetches only the first number and closes when the pointer leaves', async () => {
    const box = shown('<w strong="H1254 H853">created</w>');
    const word = box.querySelector<HTMLElement>('[data-strong]')!;
    word.dispatchEvent(new Event('pointerenter'));
    await settle();
    expect(bridge.calls.map((call) => call.args.number)).toEqual(['H1254']);
    const card = document.querySelector('.strong-card')!;
    expect(card.getAttribute('role')).toBe('tooltip');
    expect(card.querySelector('strong')?.textContent).toBe('H1254');
    expect(card.textContent).toBe('H1254H1254 entry');
    word.dispatchEvent(new Event('pointerleave'));
    expect(document.querySelector('.strong-card')).toBeNull();
  });

  test.each(['anywhere', 'chapter'] as const)('is left to the Bible pane inside the chapter region (rendered for %s)', async (place) => {
    const chapter = document.createElement('div');
    chapter.className = 'chapter';
    chapter.append(render_markup('<w strong="G2316" lemma="theos">God</w>', false, place));
    document.body.append(chapter);
    const word = chapter.querySelector<HTMLElement>('[data-strong]')!;
    for (const type of ['pointerenter', 'focus', 'click']) word.dispatchEvent(new Event(type));
    word.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', cancelable: true }));
    await settle();
    expect(bridge.count('strong_entry')).toBe(0);
    // The pane finds and labels its words by these, wherever they were rendered for.
    expect(word.outerHTML).toBe('<span class="markup-w" title="theos" data-strong="G2316" tabindex="0" role="button" aria-label="Strong’s G2316">God</span>');
  });

  test('a newer anchor wins over a slow earlier fetch, and a failed fetch is asked again', async () => {
    const box = shown('<w strong="H1">a</w><w strong="H2">b</w>');
    const [first, second] = Array.from(box.querySelectorAll<HTMLElement>('[data-strong]'));
    void show_strong_card(first, 'H1');
    void show_strong_card(second, 'H2');
    await settle();
    expect(Array.from(document.querySelectorAll('.strong-card strong'), (e) => e.textContent)).toEqual(['H2']);
    close_strong_card();

    bridge.handlers.strong_entry = () => {
      throw 'No lexicon';
    };
    await show_strong_card(first, 'H9');
    expect(document.querySelector('.strong-card')).toBeNull();
    bridge.handlers.strong_entry = () => 'found';
    await expect(strong_entry_cache.get('H9')).resolves.toBe('found');
  });
});
