// Opening a library document in the Document pane, which shows the document that web storage
// holds under "library-document", in every window. The shown document's store belongs to the
// Document pane; the Library pane opens and forgets documents through it.
export { forget_library_document as forget_document, open_library_document as open_document } from '../document/library_document.svelte';
