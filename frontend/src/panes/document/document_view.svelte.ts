// The Document pane's state: the pages of the shown document, the picture and references of
// the shown page, and the status line. Each of the three requests has its own counter, so a
// reply for a page or document no longer shown is dropped and quick page turning never puts
// one page's picture beside another page's text.
import { document_pages, page_image, page_references, type DocumentPage } from '../../lib/commands/library';
import type { VerseRef } from '../../lib/commands/modules';
import { errorText } from '../../lib/native';
import { Conversion } from './conversion.svelte';
import { library_document, type LibraryDocument } from './library_document.svelte';

// Only PDF pages have pictures.
export const has_picture = (path: string) => path.toLowerCase().endsWith('.pdf');

export class DocumentView {
  pages = $state.raw<DocumentPage[]>([]);
  picture = $state('');
  references = $state.raw<VerseRef[]>([]);
  status = $state('');
  reload = $state(0);
  readonly conversion: Conversion;

  page_count = $derived(this.pages.length);
  shown_page = $derived(this.pages.find((page) => page.number === this.place.page));

  private pages_serial = 0;
  private references_serial = 0;
  private picture_serial = 0;

  constructor(readonly place: LibraryDocument = library_document) {
    this.conversion = new Conversion({
      path: () => this.place.path,
      page: () => this.place.page,
      turn_to: (page) => this.turn_to(page),
      set_status: (text) => (this.status = text),
    });
  }

  // On a new path or a reload.
  load_pages(path: string): void {
    this.pages = [];
    this.conversion.discard();
    this.status = '';
    const run = ++this.pages_serial;
    if (!path) return;
    document_pages(path).then(
      (pages) => {
        if (run === this.pages_serial) this.pages = pages;
      },
      (error) => {
        if (run === this.pages_serial) this.status = errorText(error);
      },
    );
  }

  // On a new path or page, or a reload.
  load_references(path: string, page: number): void {
    this.references = [];
    const run = ++this.references_serial;
    if (!path) return;
    page_references(path, page).then(
      (references) => {
        if (run === this.references_serial) this.references = references;
      },
      (error) => {
        if (run === this.references_serial) this.status = errorText(error);
      },
    );
  }

  // On a new path or page.
  load_picture(path: string, page: number): void {
    this.picture = '';
    const run = ++this.picture_serial;
    if (!path || !has_picture(path)) return;
    page_image(path, page).then(
      (picture) => {
        if (run === this.picture_serial) this.picture = picture;
      },
      (error) => {
        if (run === this.picture_serial) this.status = errorText(error);
      },
    );
  }

  // Hiding or showing a built-in document names its path; only the shown one reloads.
  books_changed(payload: unknown): void {
    const path = (payload as { path?: unknown } | null)?.path;
    if (this.place.path && path === this.place.path) this.reload += 1;
  }

  turn_to(page: number): void {
    const last = Math.max(1, this.page_count);
    const next = Number.isFinite(page) ? Math.max(1, Math.min(Math.trunc(page), last)) : 1;
    if (next !== this.place.page) this.place.page = next;
  }
}
