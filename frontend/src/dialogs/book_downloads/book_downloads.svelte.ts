// The book downloads dialog's state and its operations. The dialog holds only the list it was
// given and the one operation in progress; the native side does all network and file work
// and refuses a second operation, and every control that starts one is disabled while busy.
import {
  bookDetails,
  bookEditions,
  bookSources,
  book_download_progress,
  cancel_book_download,
  installBook,
  listBooks,
  type BookSource,
  type CatalogEntry,
  type InstalledBook,
} from '../../lib/commands/book_downloads';
import { rescan_modules } from '../../lib/commands/modules';
import { study_query } from '../../lib/commands/study';
import { errorText } from '../../lib/native';
import { go_to, open_bible_at, refresh_catalogue, select_verse } from '../../lib/reading.svelte';
import { dictionary_request, request_commentary } from '../../lib/pane_requests.svelte';
import { reader, study_open } from '../../lib/stores.svelte';
import {
  cancelling_text,
  installed_pane,
  downloading_text,
  installed_text,
  listed_text,
  loading_text,
  no_filters,
  shows_progress_message,
  start_text,
  type BookFilters,
} from './book_list';

// The event through which other parts of the page (the Preferences dialog) open the dialog.
export const open_event = 'open-book-downloads';

// How often the progress of a running operation is asked for.
export const progress_interval_ms = 250;

export const downloads = $state({
  open: false,
  source: bookSources[0] as BookSource,
  entries: [] as CatalogEntry[],
  filters: no_filters() as BookFilters,
  selected: null as CatalogEntry | null,
  busy: false,
  received: 0,
  total: null as number | null,
  status: start_text,
});

// Raised when an operation starts, so that a progress reply belongs to the operation it was
// asked for.
let operation = 0;

export function open_book_downloads(): void {
  downloads.open = true;
}

export function close_book_downloads(): void {
  if (!downloads.busy) downloads.open = false;
}

export function choose_source(source: BookSource): void {
  if (downloads.busy) return;
  downloads.source = source;
  downloads.selected = null;
  downloads.filters = no_filters();
}

function start(status: string): void {
  operation += 1;
  downloads.busy = true;
  downloads.received = 0;
  downloads.total = null;
  downloads.status = status;
}

async function load(request: () => Promise<CatalogEntry[]>): Promise<void> {
  start(loading_text);
  try {
    const entries = await request();
    downloads.entries = entries;
    downloads.selected = null;
    downloads.filters = no_filters();
    downloads.status = listed_text(entries.length);
  } catch (error) {
    downloads.status = errorText(error);
  } finally {
    downloads.busy = false;
  }
}

export const load_list = (): Promise<void> => load(() => listBooks(downloads.source));

export const load_editions = (entry: CatalogEntry): Promise<void> => load(() => bookEditions(entry.id));

// Selecting shows the entry at once; an entry with an address is then asked for its details
// (the size, where the source tells it), which replace it.
export async function choose_entry(entry: CatalogEntry): Promise<void> {
  if (downloads.busy) return;
  downloads.selected = entry;
  if (!entry.url) return;
  operation += 1;
  downloads.busy = true;
  try {
    downloads.selected = await bookDetails(entry.id);
  } catch (error) {
    downloads.status = errorText(error);
  } finally {
    downloads.busy = false;
  }
}

// The first entry key of a module of entries, or '' when it has none.
async function first_key(key: string): Promise<string> {
  const keys = await study_query({
    action: 'keys',
    key,
    reference: { book: 'GEN', chapter: 1, verse: 1, part: '' },
    query: '',
  });
  return Array.isArray(keys) && typeof keys[0] === 'string' ? keys[0] : '';
}

// Shows a freshly installed module where it belongs: a Bible in a tab at its first book, a
// commentary in the Commentary pane, any other book at its first entry in the pane that
// reads its kind.
async function show_installed(installed: InstalledBook): Promise<void> {
  if (installed.reference) {
    const { book, chapter, verse } = installed.reference;
    go_to({ book, chapter, verse });
  }
  const module = reader.modules.find((candidate) => candidate.metadata.id === installed.id);
  if (!module) return;
  const kind = module.metadata.kind;
  if (kind === 'bible') {
    const first = module.books[0];
    if (!first) return;
    open_bible_at(module.key, first.code, 1);
    select_verse(1);
    return;
  }
  const pane = installed_pane(kind);
  if (pane === 'commentary') {
    request_commentary(module.key);
  } else {
    // The dictionary views serve the Topics pane too; the request names the pane to show.
    dictionary_request.key = module.key;
    dictionary_request.title = await first_key(module.key);
    dictionary_request.serial += 1;
  }
  study_open(pane);
}

export async function install_entry(entry: CatalogEntry): Promise<void> {
  if (downloads.busy) return;
  start(downloading_text);
  try {
    const installed = await installBook(entry.id);
    await rescan_modules();
    await refresh_catalogue(true);
    await show_installed(installed);
    downloads.open = false;
    downloads.status = installed_text;
  } catch (error) {
    downloads.status = errorText(error);
  } finally {
    downloads.busy = false;
  }
}

// The running command ends with its own error text, which then replaces this status.
export function cancel_operation(): void {
  if (!downloads.busy) return;
  downloads.status = cancelling_text;
  cancel_book_download().catch(() => {});
}

// One tick of the progress timer. A reply that arrives after its operation ended changes
// nothing, even when another one has started since; failed polls are ignored. So does a reply
// in which the native side runs no operation: the operation asked for has not begun on its
// worker yet (the reply still holds the last one's counts), or it has just ended.
export async function poll_progress(): Promise<void> {
  if (!downloads.busy) return;
  const asked = operation;
  try {
    const progress = await book_download_progress();
    if (!downloads.busy || asked !== operation || !progress.busy) return;
    downloads.received = progress.received;
    downloads.total = progress.total;
    if (shows_progress_message(progress.message)) downloads.status = progress.message;
  } catch {
    // The next tick asks again.
  }
}
