// The panes that the first frame of a workspace seldom holds come from chunks of their own, so
// that the page's start reads and compiles less script. A chunk is fetched before the
// workspace is built when the saved layout holds its pane, so that a restored workspace is
// drawn whole in its first frame as before; any other is fetched the first time its pane is
// shown.
import type { Component } from 'svelte';
import type { PaneKind } from '../lib/pane_kinds';

type Chunk = () => Promise<{ default: Component<any> }>;

const chunks: Partial<Record<PaneKind, Chunk>> = {
  search: () => import('../panes/search/SearchPane.svelte'),
  parallel: () => import('../panes/parallel/ParallelPane.svelte'),
  library: () => import('../panes/library/LibraryPane.svelte'),
  document: () => import('../panes/document/DocumentPane.svelte'),
  assistant: () => import('../panes/assistant/AssistantPane.svelte'),
  resources: () => import('../panes/study/CompanionStack.svelte'),
  inspector: () => import('../panes/study/CompanionStack.svelte'),
};

const loaded = new Map<PaneKind, Component<any>>();
const loading = new Map<PaneKind, Promise<Component<any>>>();

export const is_chunked = (kind: PaneKind): boolean => kind in chunks;

// The pane's component once its chunk is in; undefined before.
export const loaded_pane = (kind: PaneKind): Component<any> | undefined => loaded.get(kind);

// The pane's component, fetching its chunk the first time; rejects when the chunk cannot be
// read, and a later call tries again.
export function load_pane(kind: PaneKind): Promise<Component<any>> {
  const ready = loaded.get(kind);
  if (ready) return Promise.resolve(ready);
  const chunk = chunks[kind];
  if (!chunk) return Promise.reject(new Error(`No chunk holds the ${kind} pane`));
  let pending = loading.get(kind);
  if (!pending) {
    pending = chunk().then(
      (module) => {
        loaded.set(kind, module.default);
        loading.delete(kind);
        return module.default;
      },
      (error) => {
        loading.delete(kind);
        throw error;
      },
    );
    loading.set(kind, pending);
  }
  return pending;
}

// Fetches the chunks of the given panes that have one; settles once all are in or failed (a
// pane whose chunk failed reports it when it is mounted).
export async function load_panes(kinds: Iterable<string>): Promise<void> {
  const wanted = [...new Set(kinds)].filter((kind): kind is PaneKind => kind in chunks);
  await Promise.allSettled(wanted.map((kind) => load_pane(kind)));
}
