// @vitest-environment jsdom
import { describe, expect, test } from 'vitest';
import { Editor } from '@tiptap/core';
import { core_extensions, note_extensions, size_in_rem } from './extensions';
import { clean_note_html } from '../lib/clean_note_html';

const png = 'data:image/png;base64,iVBORw0KGgo=';
const text = (value: string, marks?: unknown[]) => (marks ? { type: 'text', text: value, marks } : { type: 'text', text: value });
const block = { dir: 'auto', lineHeight: null, indent: 0 };

// A stored document with every node and mark a note may hold, as the editor writes it.
const stored = {
  type: 'doc',
  content: [
    { type: 'heading', attrs: { ...block, textAlign: null, level: 2 }, content: [text('Title')] },
    {
      type: 'paragraph',
      attrs: { dir: 'rtl', lineHeight: '1.5', indent: 48, textAlign: 'center' },
      content: [
        text('b', [{ type: 'bold' }]),
        text('i', [{ type: 'italic' }]),
        text('u', [{ type: 'underline' }]),
        text('s', [{ type: 'strike' }]),
        text('c', [{ type: 'code' }]),
        text('l', [{ type: 'link', attrs: { href: 'tamsel:John%203%3A16', target: null, rel: null, class: null, title: null } }]),
        text('sub', [{ type: 'subscript' }]),
        text('sup', [{ type: 'superscript' }]),
        text('h', [{ type: 'highlight', attrs: { color: '#ffe08a' } }]),
        text('t', [{ type: 'textStyle', attrs: { color: '#112233', backgroundColor: null, fontFamily: 'Noto Sans Hebrew', fontSize: '18px', lineHeight: null } }]),
        text('א', [{ type: 'textDirection', attrs: { dir: 'rtl' } }]),
        { type: 'hardBreak' },
        text('end'),
      ],
    },
    { type: 'blockquote', attrs: block, content: [{ type: 'paragraph', attrs: { ...block, textAlign: null }, content: [text('q')] }] },
    { type: 'bulletList', content: [{ type: 'listItem', content: [{ type: 'paragraph', attrs: { ...block, textAlign: null }, content: [text('one')] }] }] },
    { type: 'orderedList', attrs: { start: 1, type: null }, content: [{ type: 'listItem', content: [{ type: 'paragraph', attrs: { ...block, textAlign: null }, content: [text('two')] }] }] },
    {
      type: 'taskList',
      content: [
        {
          type: 'taskItem',
          attrs: { checked: true },
          content: [
            { type: 'paragraph', attrs: { ...block, textAlign: null }, content: [text('done')] },
            { type: 'taskList', content: [{ type: 'taskItem', attrs: { checked: false }, content: [{ type: 'paragraph', attrs: { ...block, textAlign: null }, content: [text('nested')] }] }] },
          ],
        },
      ],
    },
    { type: 'codeBlock', attrs: { language: null }, content: [text('let x = 1;')] },
    { type: 'horizontalRule' },
    { type: 'image', attrs: { ...block, textAlign: null, src: png, alt: 'p', title: null, width: 240, height: null } },
    {
      type: 'table',
      content: [
        { type: 'tableRow', content: [{ type: 'tableHeader', attrs: { colspan: 1, rowspan: 1, colwidth: null }, content: [{ type: 'paragraph', attrs: { ...block, textAlign: null }, content: [text('H')] }] }] },
        { type: 'tableRow', content: [{ type: 'tableCell', attrs: { colspan: 1, rowspan: 1, colwidth: [120] }, content: [{ type: 'paragraph', attrs: { ...block, textAlign: null }, content: [text('C')] }] }] },
      ],
    },
  ],
};

describe('stored note documents', () => {
  test('a stored document reads back unchanged', () => {
    const editor = new Editor({ extensions: note_extensions(), enableCoreExtensions: core_extensions, content: stored as never });
    expect(editor.getJSON()).toEqual(stored);
    editor.destroy();
  });

  // Notes open from their cleaned HTML. The browser writes colours back as rgb(), so the first
  // reading may change how a value is spelled; after that, saving and opening changes nothing.
  test('the cleaned HTML of a note keeps every node and mark through saving and opening', () => {
    const read = (content: unknown) => {
      const editor = new Editor({ extensions: note_extensions(), enableCoreExtensions: core_extensions, content: content as never });
      const result = { html: clean_note_html(editor.getHTML()), json: editor.getJSON() };
      editor.destroy();
      return result;
    };
    const first = read(stored);
    const second = read(first.html);
    const third = read(second.html);
    expect(third.html).toBe(second.html);
    const types = (json: unknown) => JSON.stringify(json).match(/"type":"\w+"/g)?.sort();
    expect(types(second.json)).toEqual(types(stored));
  });

  test.each([
    ['16px', '1rem'],
    ['12pt', '1rem'],
    ['24PX', '1.5rem'],
    ['1em', null],
  ])('font size %s is shown as %s', (size, rem) => expect(size_in_rem(size)).toBe(rem));
});
