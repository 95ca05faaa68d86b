// The bodies of the dock's panes: a section element per pane kind with its component mounted,
// taken back from the parked bodies when a pane closed with undo returns, and scrolled back
// to where it was whenever it comes back on the page.
import type { IContentRenderer } from 'dockview-core';
import type { Body, Dock, MountPane } from './dock_record';
import { is_pane_kind, pane_body_class, pane_title } from './pane_kinds';
import { restore_scroll, scroll_positions } from './scroll';

function make_body(dock: Dock, kind: string, mount: MountPane): Body {
  const parked = dock.parked.get(kind);
  if (parked) {
    dock.parked.delete(kind);
    const body: Body = { element: parked.element, release: parked.release, scroll: parked.scroll };
    return body;
  }
  const element = document.createElement('section');
  element.dataset.pane = kind;
  element.setAttribute('aria-label', is_pane_kind(kind) ? pane_title(kind) : 'Pane');
  element.className = pane_body_class(kind);
  if (!is_pane_kind(kind)) return { element, release: () => {}, scroll: [] };
  if (!dock.pending) return { element, release: mount(kind, element), scroll: [] };
  // The arrangement is being built: the component is mounted when it stands.
  let release: (() => void) | null = null;
  let released = false;
  dock.pending.push(() => {
    if (!released) release = mount(kind, element);
  });
  return {
    element,
    release: () => {
      released = true;
      release?.();
    },
    scroll: [],
  };
}

export function content_renderer(dock: Dock, kind: string, mount: MountPane): IContentRenderer {
  const body = make_body(dock, kind, mount);
  dock.bodies.set(kind, body);
  const remember = () => {
    if (body.element.isConnected) body.scroll = scroll_positions(body.element);
  };
  body.element.addEventListener('scroll', remember, { capture: true, passive: true });
  const stops: { dispose(): void }[] = [];
  return {
    element: body.element,
    init(parameters) {
      const api = parameters.api;
      const back = () => restore_scroll(body.element, body.scroll);
      stops.push(
        api.onDidVisibilityChange((event) => event.isVisible && back()),
        api.onDidGroupChange(back),
      );
      back();
    },
    dispose() {
      for (const stop of stops) stop.dispose();
      body.element.removeEventListener('scroll', remember, { capture: true });
      if (dock.bodies.get(kind) === body) dock.bodies.delete(kind);
      const kept = dock.parking.get(kind);
      if (kept) dock.parked.set(kind, { element: body.element, release: body.release, scroll: kept });
      else body.release();
    },
  };
}

