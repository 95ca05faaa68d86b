// The 39 formatting actions of the toolbar, in the order the list shows them.
import type { Editor } from '@tiptap/core';
import { indent_step, max_indent } from './extensions';

type Run = (editor: Editor) => void;

const chain = (editor: Editor) => editor.chain().focus();

// The attribute of the block around the selection, set on paragraphs, headings and quotes.
function block_attribute(editor: Editor, name: string, value: (old: number) => unknown): void {
  const { $from } = editor.state.selection;
  for (let depth = $from.depth; depth > 0; depth -= 1) {
    const node = $from.node(depth);
    if (['paragraph', 'heading', 'blockquote'].includes(node.type.name)) {
      chain(editor).updateAttributes(node.type.name, { [name]: value(Number(node.attrs[name]) || 0) }).run();
      return;
    }
  }
}

const line_spacing = (height: string): Run => (editor) => block_attribute(editor, 'lineHeight', () => height);

const headings = [1, 2, 3, 4, 5, 6].map(
  (level) => [`Heading ${level}`, (editor: Editor) => chain(editor).toggleHeading({ level: level as 1 }).run()] as [string, Run],
);

export const formatting_actions: [string, Run][] = [
  ['Bold', (editor) => chain(editor).toggleBold().run()],
  ['Italic', (editor) => chain(editor).toggleItalic().run()],
  ['Underline', (editor) => chain(editor).toggleUnderline().run()],
  ['Strikethrough', (editor) => chain(editor).toggleStrike().run()],
  ['Superscript', (editor) => chain(editor).toggleSuperscript().run()],
  ['Subscript', (editor) => chain(editor).toggleSubscript().run()],
  ['Paragraph', (editor) => chain(editor).setParagraph().run()],
  ...headings,
  ['Quote', (editor) => chain(editor).toggleBlockquote().run()],
  ['Bulleted list', (editor) => chain(editor).toggleBulletList().run()],
  ['Numbered list', (editor) => chain(editor).toggleOrderedList().run()],
  ['Check list', (editor) => chain(editor).toggleTaskList().run()],
  ['Align left', (editor) => chain(editor).setTextAlign('left').run()],
  ['Align center', (editor) => chain(editor).setTextAlign('center').run()],
  ['Align right', (editor) => chain(editor).setTextAlign('right').run()],
  ['Align justify', (editor) => chain(editor).setTextAlign('justify').run()],
  ['Line spacing 1', line_spacing('1')],
  ['Line spacing 1.5', line_spacing('1.5')],
  ['Line spacing 2', line_spacing('2')],
  ['Line spacing 3', line_spacing('3')],
  ['Indent', (editor) => block_attribute(editor, 'indent', (old) => Math.min(max_indent, old + indent_step))],
  ['Outdent', (editor) => block_attribute(editor, 'indent', (old) => Math.max(0, old - indent_step))],
  ['Insert table', (editor) => chain(editor).insertTable({ rows: 3, cols: 3, withHeaderRow: true }).run()],
  ['Add row', (editor) => chain(editor).addRowAfter().run()],
  ['Remove row', (editor) => chain(editor).deleteRow().run()],
  ['Add column', (editor) => chain(editor).addColumnAfter().run()],
  ['Remove column', (editor) => chain(editor).deleteColumn().run()],
  ['Merge cells', (editor) => chain(editor).mergeCells().run()],
  ['Split cell', (editor) => chain(editor).splitCell().run()],
  ['Remove table', (editor) => chain(editor).deleteTable().run()],
  ['Horizontal line', (editor) => chain(editor).setHorizontalRule().run()],
  ['Clear formatting', (editor) => chain(editor).unsetAllMarks().clearNodes().run()],
  ['Undo', (editor) => chain(editor).undo().run()],
  ['Redo', (editor) => chain(editor).redo().run()],
];
