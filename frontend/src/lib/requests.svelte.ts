// Request stores: a part of the page asks a pane to show something by writing the fields and
// raising the serial; the pane acts on a serial it has not handled yet.

export const search_request = $state({ text: '', serial: 0, handled: 0 });

// Words typed into the go-to box that are no reference become the search pane's request.
// Showing the pane for it ("study-open" with "search") waits for the search pane itself.
export function request_search(text: string): void {
  search_request.text = text;
  search_request.serial += 1;
}
