// The sixteen pane kinds of the dock, in the order the Panes menu, the hidden list and the
// pane commands use, with their titles and the classes of their bodies.

export const pane_table = [
  ['navigator', 'Scripture'],
  ['bible', 'Bible'],
  ['commentary', 'Commentary'],
  ['dictionary', 'Dictionary'],
  ['notes', 'Notes'],
  ['resources', 'Study companions'],
  ['inspector', 'Verse inspector'],
  ['references', 'Cross references'],
  ['topics', 'Topics'],
  ['words', 'Word study'],
  ['search', 'Search'],
  ['parallel', 'Parallel Bibles'],
  ['comparison', 'Comparison Bible'],
  ['library', 'Library folders'],
  ['document', 'Document'],
  ['assistant', 'AI assistant'],
] as const;

export type PaneKind = (typeof pane_table)[number][0];

export const pane_kinds: readonly PaneKind[] = pane_table.map(([kind]) => kind);

const titles = new Map<string, string>(pane_table);

export function is_pane_kind(value: unknown): value is PaneKind {
  return typeof value === 'string' && titles.has(value);
}

export function pane_title(kind: string): string {
  return titles.get(kind) ?? 'Pane';
}

// The class of a pane's body: which of them scroll themselves and which host scrollers.
export function pane_body_class(kind: string): string {
  switch (kind) {
    case 'navigator':
      return 'scroller-host navigator-container';
    case 'notes':
      return 'scroller scroller-host';
    case 'bible':
    case 'resources':
    case 'inspector':
    case 'parallel':
    case 'comparison':
      return 'scroller-host';
    default:
      return 'placeholder scroller';
  }
}

// The kinds, in table order, that are not among `present`.
export function hidden_kinds(present: Iterable<string>): PaneKind[] {
  const shown = new Set(present);
  return pane_kinds.filter((kind) => !shown.has(kind));
}
