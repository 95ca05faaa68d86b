// The note editor's schema: the node and mark names here are stored in every note's JSON
// document, so they stay as they are. Two extensions are our own: `textDirection`, a mark for
// right-to-left runs inside a line, and `noteBlocks`, the direction, line spacing and indent
// of paragraphs, headings, quotes and pictures.
import { Extension, Mark, mergeAttributes, type AnyExtension } from '@tiptap/core';
import { Plugin, PluginKey } from '@tiptap/pm/state';
import type { Node as ProseMirrorNode } from '@tiptap/pm/model';
import { Decoration, DecorationSet } from '@tiptap/pm/view';
import StarterKit from '@tiptap/starter-kit';
import { TableCell, TableHeader, TableKit } from '@tiptap/extension-table';
import { TaskItem, TaskList } from '@tiptap/extension-list';
import { TextStyleKit } from '@tiptap/extension-text-style';
import TextAlign from '@tiptap/extension-text-align';
import Highlight from '@tiptap/extension-highlight';
import Subscript from '@tiptap/extension-subscript';
import Superscript from '@tiptap/extension-superscript';
import Image from '@tiptap/extension-image';

export const max_indent = 120;
export const indent_step = 24;

export const textDirection = Mark.create({
  name: 'textDirection',
  addAttributes() {
    return {
      dir: {
        default: 'rtl',
        parseHTML: (element) => element.getAttribute('dir'),
        renderHTML: (attributes) => ({ dir: attributes.dir }),
      },
    };
  },
  parseHTML() {
    return [{ tag: 'span[dir]' }];
  },
  renderHTML({ HTMLAttributes }) {
    return ['span', mergeAttributes(HTMLAttributes), 0];
  },
});

const block_types = ['paragraph', 'heading', 'blockquote', 'image'];

export const noteBlocks = Extension.create({
  name: 'noteBlocks',
  addGlobalAttributes() {
    return [
      {
        types: block_types,
        attributes: {
          dir: {
            default: 'auto',
            parseHTML: (element) => element.getAttribute('dir') || 'auto',
            renderHTML: (attributes) => ({ dir: attributes.dir || 'auto' }),
          },
          lineHeight: {
            default: null,
            parseHTML: (element) => element.style.lineHeight || null,
            renderHTML: (attributes) => (attributes.lineHeight ? { style: `line-height: ${attributes.lineHeight}` } : {}),
          },
          indent: {
            default: 0,
            parseHTML: (element) => Math.min(max_indent, Math.max(0, parseInt(element.style.marginLeft, 10) || 0)),
            renderHTML: (attributes) => (attributes.indent ? { style: `margin-left: ${attributes.indent}px` } : {}),
          },
        },
      },
    ];
  },
});

// Font sizes are stored in px or pt and shown in rem, so that a note follows the page's scale.
export function size_in_rem(size: string): string | null {
  const found = /^(\d+(?:\.\d+)?)(px|pt)$/i.exec(size.trim());
  if (!found) return null;
  const px = found[2].toLowerCase() === 'pt' ? (Number(found[1]) * 4) / 3 : Number(found[1]);
  return `${px / 16}rem`;
}

function shown_size_decorations(doc: ProseMirrorNode): DecorationSet {
  const found: Decoration[] = [];
  doc.descendants((node, pos) => {
    if (!node.isText) return;
    const style = node.marks.find((mark) => mark.type.name === 'textStyle');
    const rem = style?.attrs.fontSize ? size_in_rem(String(style.attrs.fontSize)) : null;
    if (rem) found.push(Decoration.inline(pos, pos + node.nodeSize, { style: `font-size: ${rem}` }));
  });
  // The shared empty set lets the view skip comparing decorations in a note without sizes.
  return found.length ? DecorationSet.create(doc, found) : DecorationSet.empty;
}

const shown_sizes_key = new PluginKey<DecorationSet>('noteShownSizes');

const shown_sizes = Extension.create({
  name: 'noteShownSizes',
  addProseMirrorPlugins() {
    return [
      new Plugin<DecorationSet>({
        key: shown_sizes_key,
        state: {
          init: (_config, state) => shown_size_decorations(state.doc),
          apply: (transaction, old) => (transaction.docChanged ? shown_size_decorations(transaction.doc) : old),
        },
        props: { decorations: (state) => shown_sizes_key.getState(state) },
      }),
    ];
  },
});

// Cells keep only their span and column widths: a cell's alignment is not part of a note.
function without_align<T extends typeof TableCell>(extension: T): T {
  return extension.extend({
    addAttributes() {
      const { align: _align, ...rest } = (this.parent?.() ?? {}) as Record<string, unknown>;
      return rest;
    },
  }) as T;
}

// The editor's own direction attribute would take the name of our mark; notes keep theirs.
export const core_extensions = { textDirection: false } as const;

export function note_extensions(): AnyExtension[] {
  return [
    StarterKit.configure({
      link: { openOnClick: false, protocols: ['tamsel', 'strong'], autolink: true, linkOnPaste: false, HTMLAttributes: { target: null, rel: null, class: null } },
    }),
    TableKit.configure({ table: { resizable: true }, tableCell: false, tableHeader: false }),
    without_align(TableCell),
    without_align(TableHeader as typeof TableCell),
    TaskList,
    TaskItem.configure({ nested: true }),
    TextStyleKit,
    TextAlign.configure({ types: ['heading', 'paragraph', 'image'] }),
    Highlight.configure({ multicolor: true }),
    Subscript,
    Superscript,
    Image.configure({ allowBase64: true, inline: false }),
    textDirection,
    noteBlocks,
    shown_sizes,
  ];
}
