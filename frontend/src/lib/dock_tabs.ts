// The tabs of the dock: the pane tab (title and close action) and the navigator's tab with
// its fold button.
import type { IDockviewPanel, ITabRenderer } from 'dockview-core';
import type { Dock } from './dock_record';
import { navigator_folded_below, navigator_least, navigator_width } from './layout';
import { is_pane_kind, pane_title, type PaneKind } from './pane_kinds';

function close_icon(): SVGSVGElement {
  const svg = document.createElementNS('http://www.w3.org/2000/svg', 'svg');
  svg.setAttribute('viewBox', '0 0 16 16');
  svg.setAttribute('aria-hidden', 'true');
  const path = document.createElementNS('http://www.w3.org/2000/svg', 'path');
  path.setAttribute('d', 'M4 4l8 8M12 4l-8 8');
  svg.append(path);
  return svg;
}

// `close_pane` is the dock's own close, which leaves an undo entry.
export function pane_tab_renderer(close_pane: (kind: PaneKind) => void): ITabRenderer {
  const element = document.createElement('div');
  element.className = 'pane-tab';
  const title = document.createElement('span');
  title.className = 'pane-tab-title';
  const close = document.createElement('button');
  close.type = 'button';
  close.className = 'pane-tab-close';
  close.tabIndex = -1;
  close.append(close_icon());
  element.append(title, close);
  const stops: { dispose(): void }[] = [];
  let kind = '';
  const show = (text: string) => {
    title.textContent = text;
    close.title = `Close ${text}`;
    close.setAttribute('aria-label', `Close ${text}`);
  };
  close.addEventListener('pointerdown', (event) => event.stopPropagation());
  close.addEventListener('mousedown', (event) => event.stopPropagation());
  close.addEventListener('click', (event) => {
    event.stopPropagation();
    if (is_pane_kind(kind)) close_pane(kind);
  });
  return {
    element,
    init(parameters) {
      kind = parameters.api.id;
      show(parameters.title ?? pane_title(kind));
      stops.push(parameters.api.onDidTitleChange((event) => show(event.title)));
    },
    dispose() {
      for (const stop of stops) stop.dispose();
    },
  };
}

export const navigator_folded = (width: number, scale: number) => width > 0 && width < navigator_folded_below * scale;

export function navigator_tab_renderer(dock: Dock): ITabRenderer {
  const element = document.createElement('div');
  element.className = 'navigator-tab';
  const toggle = document.createElement('button');
  toggle.type = 'button';
  toggle.className = 'navigator-toggle';
  toggle.textContent = '☰';
  const title = document.createElement('span');
  title.className = 'pane-tab-title';
  element.append(toggle, title);
  const stops: { dispose(): void }[] = [];
  let panel_api: IDockviewPanel['api'] | undefined;
  const update = () => {
    const folded = navigator_folded(panel_api?.width ?? 0, dock.scale());
    element.classList.toggle('folded', folded);
    const label = folded ? 'Expand Scripture navigator' : 'Collapse Scripture navigator';
    toggle.title = label;
    toggle.setAttribute('aria-label', label);
    toggle.setAttribute('aria-expanded', folded ? 'false' : 'true');
  };
  for (const name of ['pointerdown', 'mousedown', 'dblclick']) toggle.addEventListener(name, (event) => event.stopPropagation());
  toggle.addEventListener('click', (event) => {
    event.stopPropagation();
    if (!panel_api) return;
    const folded = navigator_folded(panel_api.width, dock.scale());
    panel_api.setSize({ width: (folded ? navigator_width : navigator_least) * dock.scale() });
  });
  return {
    element,
    init(parameters) {
      panel_api = parameters.api;
      title.textContent = parameters.title ?? 'Scripture';
      stops.push(
        parameters.api.onDidTitleChange((event) => (title.textContent = event.title)),
        parameters.api.onDidDimensionsChange(update),
      );
      update();
    },
    dispose() {
      for (const stop of stops) stop.dispose();
    },
  };
}

