// Opening a library document in the Document pane, which shows the document that web storage
// holds under "library-document", in every window.
import { study_open } from '../../lib/stores.svelte';

const library_document_key = 'library-document';

function write(path: string, page: number): void {
  try {
    localStorage.setItem(library_document_key, JSON.stringify({ path, page }));
  } catch {
    // Storage unavailable: the Document pane keeps what it shows.
  }
}

export function open_document(path: string, page = 1): void {
  write(path, page);
  study_open('document');
}

// Empties the Document pane when it shows `path`.
export function forget_document(path: string): void {
  try {
    const shown = JSON.parse(localStorage.getItem(library_document_key) ?? 'null');
    if (shown?.path === path) write('', 1);
  } catch {
    // Nothing readable is stored, so nothing is shown.
  }
}
