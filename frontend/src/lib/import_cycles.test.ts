// The page's modules form no import cycle: a cycle makes the order in which modules start
// depend on which one is imported first, and a value read during start-up is then undefined.
// Type-only and dynamic imports count too, so that the folders stay layered.
import { readdirSync, readFileSync } from 'node:fs';
import { dirname, join, relative, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, test } from 'vitest';

const source_root = fileURLToPath(new URL('..', import.meta.url));
const specifier = /(?:\bfrom\s*|\bimport\s*\(?\s*)['"](\.{1,2}\/[^'"]+)['"]/g;
const endings = ['', '.ts', '.svelte.ts', '/index.ts'];

function source_files(folder: string): string[] {
  return readdirSync(folder, { withFileTypes: true }).flatMap((entry: { name: string; isDirectory(): boolean }) => {
    const path = join(folder, entry.name);
    if (entry.isDirectory()) return source_files(path);
    return /\.(ts|svelte)$/.test(entry.name) && !/\.test\.ts$/.test(entry.name) ? [path] : [];
  });
}

// The file an import names, among the known files; null for a name that is none of them.
function resolve_import(from: string, name: string, known: Set<string>): string | null {
  const base = resolve(dirname(from), name);
  for (const ending of endings) if (known.has(base + ending)) return base + ending;
  return null;
}

function import_graph(files: Map<string, string>): Map<string, string[]> {
  const known = new Set(files.keys());
  const graph = new Map<string, string[]>();
  for (const [file, text] of files) {
    const targets = [...text.matchAll(specifier)]
      .map((match) => resolve_import(file, match[1], known))
      .filter((target): target is string => target !== null);
    graph.set(file, [...new Set(targets)]);
  }
  return graph;
}

// Every cycle's files in import order, each cycle once (depth-first, with the files on the
// current path marked).
function import_cycles(graph: Map<string, string[]>): string[][] {
  const cycles: string[][] = [];
  const done = new Set<string>();
  const path: string[] = [];
  const on_path = new Set<string>();
  const visit = (file: string) => {
    path.push(file);
    on_path.add(file);
    for (const target of graph.get(file) ?? []) {
      if (on_path.has(target)) cycles.push(path.slice(path.indexOf(target)));
      else if (!done.has(target)) visit(target);
    }
    on_path.delete(file);
    path.pop();
    done.add(file);
  };
  for (const file of graph.keys()) if (!done.has(file)) visit(file);
  return cycles;
}

describe('import cycles', () => {
  test('finds a cycle through a type-only import and none in a layered graph', () => {
    const files = new Map([
      ['/s/lib/dock.ts', "import { tabs } from './dock_tabs';"],
      ['/s/lib/dock_tabs.ts', "import type { Dock } from './dock';\nimport { kinds } from './pane_kinds';"],
      ['/s/lib/pane_kinds.ts', ''],
      ['/s/panes/a/A.svelte', "<script>import { x } from '../../lib/dock';\nvoid import('./B.svelte');</script>"],
      ['/s/panes/a/B.svelte', "import { y } from 'svelte';"],
    ]);
    expect(import_cycles(import_graph(files))).toEqual([['/s/lib/dock.ts', '/s/lib/dock_tabs.ts']]);
    files.set('/s/lib/dock_tabs.ts', "import { kinds } from './pane_kinds';");
    expect(import_cycles(import_graph(files))).toEqual([]);
  });

  test('the page has none', () => {
    const files = new Map(source_files(source_root).map((file) => [file, readFileSync(file, 'utf8')]));
    expect(files.size).toBeGreaterThan(50);
    const cycles = import_cycles(import_graph(files)).map((cycle) => cycle.map((file) => relative(source_root, file)));
    expect(cycles).toEqual([]);
  });
});
