// Request stores: a part of the page asks a pane to show something by writing the fields and
// raising the serial; the pane acts on a serial it has not handled yet.
import { study_open } from './stores.svelte';

export const search_request = $state({ text: '', serial: 0, handled: 0 });

// Words typed into the go-to box that are no reference become the search pane's request, and
// the search pane is shown for it.
export function request_search(text: string): void {
  search_request.text = text;
  search_request.serial += 1;
  study_open('search');
}

// The search pane takes a request once; null when there is none waiting.
export function take_search_request(): string | null {
  if (search_request.serial === search_request.handled) return null;
  search_request.handled = search_request.serial;
  return search_request.text;
}

// Asks the commentary views to show a module.
export const commentary_request = $state({ key: '', serial: 0 });

export function request_commentary(key: string): void {
  commentary_request.key = key;
  commentary_request.serial += 1;
}

// Asks the dictionary views holding the module to open the entry titled `title`.
export const dictionary_request = $state({ key: '', title: '', serial: 0 });

export function request_dictionary(key: string, title: string): void {
  dictionary_request.key = key;
  dictionary_request.title = title;
  dictionary_request.serial += 1;
  study_open('dictionary');
}
