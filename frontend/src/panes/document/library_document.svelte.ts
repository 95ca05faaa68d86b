// The document the Document pane shows, {path, page}, shared by every window through web
// storage: any pane opens a document here, and every window follows what another opened.
import { study_open } from '../../lib/stores.svelte';

export const library_document_key = 'library-document';

export interface LibraryDocument {
  path: string;
  page: number;
}

// The stored value, or no document for anything unreadable.
export function parse_library_document(text: string | null): LibraryDocument {
  try {
    const value = JSON.parse(text ?? '');
    const path = typeof value?.path === 'string' ? value.path : '';
    const page = Number.isInteger(value?.page) && value.page >= 1 ? value.page : 1;
    return { path, page };
  } catch {
    return { path: '', page: 1 };
  }
}

function stored_text(): string | null {
  try {
    return localStorage.getItem(library_document_key);
  } catch {
    return null;
  }
}

export const library_document = $state<LibraryDocument>(parse_library_document(stored_text()));

// Writes the store to web storage, where the other windows see it; a storage failure leaves
// this window showing it alone.
export function remember_library_document(): void {
  const text = JSON.stringify({ path: library_document.path, page: library_document.page });
  try {
    if (localStorage.getItem(library_document_key) !== text) localStorage.setItem(library_document_key, text);
  } catch {
    // Storage unavailable: nothing else to do.
  }
}

export function open_library_document(path: string, page = 1): void {
  library_document.path = path;
  library_document.page = page;
  remember_library_document();
  study_open('document');
}

// Takes a value another window wrote; the same value changes nothing.
export function adopt_library_document(text: string | null): void {
  const next = parse_library_document(text);
  if (next.path !== library_document.path) library_document.path = next.path;
  if (next.page !== library_document.page) library_document.page = next.page;
}

// Every window follows the document that another window opens, whether it shows the
// Document pane now or opens it later.
if (typeof window !== 'undefined') {
  window.addEventListener('storage', (event) => {
    if (event.key === library_document_key && event.newValue !== null) adopt_library_document(event.newValue);
  });
}

// Shows no document when `path` is the one shown (a built-in document being hidden).
export function forget_library_document(path: string): void {
  // Web storage holds what any window opened last; its storage event may still be on the way.
  const text = stored_text();
  if (text !== null) adopt_library_document(text);
  if (library_document.path !== path) return;
  library_document.path = '';
  library_document.page = 1;
  remember_library_document();
}

// A document's file name: the part of its path after the last "/" or "\".
export const file_name = (path: string) => path.split(/[\\/]/).at(-1) ?? path;
