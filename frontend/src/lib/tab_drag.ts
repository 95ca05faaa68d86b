// Dragging a pane's tab onto a group: its middle or tab strip stacks the pane there, an edge
// fifth splits the group on that side. A rectangle previews where the pane will land.
import type { DockviewGroupPanel, IDockviewPanel } from 'dockview-core';
import type { Dock } from './dock_record';
import { drop_position, type DropPosition } from './drop_zone';
import { is_drag } from './bible_pane';

interface Pressed {
  panel: IDockviewPanel;
  x: number;
  y: number;
  pointer: number;
  tab: HTMLElement;
  dragging: boolean;
  target: { group: DockviewGroupPanel; position: DropPosition } | null;
}

export function start_tab_drag(dock: Dock): () => void {
  let pressed: Pressed | null = null;
  let swallow_click = false;
  const preview = document.createElement('div');
  preview.className = 'dock-preview';

  const hide_preview = () => preview.remove();

  const end = () => {
    if (pressed?.tab.hasPointerCapture?.(pressed.pointer)) pressed.tab.releasePointerCapture(pressed.pointer);
    pressed?.tab.classList.remove('dragging');
    document.documentElement.classList.remove('dragging-tab');
    pressed = null;
    hide_preview();
  };

  const down = (event: PointerEvent) => {
    swallow_click = false;
    if (event.button !== 0) return;
    const target = event.target as Element;
    if (target.closest('button')) return;
    const tab = target.closest('.dv-tab') as HTMLElement | null;
    if (!tab || !dock.element.contains(tab)) return;
    const group = dock.api.groups.find((candidate) => candidate.element.contains(tab));
    const index = tab.parentElement ? Array.from(tab.parentElement.children).indexOf(tab) : -1;
    const panel = group?.panels[index];
    if (!panel) return;
    pressed = { panel, x: event.clientX, y: event.clientY, pointer: event.pointerId, tab, dragging: false, target: null };
  };

  const move = (event: PointerEvent) => {
    if (!pressed || event.pointerId !== pressed.pointer) return;
    if (!pressed.dragging) {
      if (!is_drag(event.clientX - pressed.x, event.clientY - pressed.y)) return;
      pressed.dragging = true;
      pressed.tab.setPointerCapture?.(pressed.pointer);
      pressed.tab.classList.add('dragging');
      document.documentElement.classList.add('dragging-tab');
    }
    event.preventDefault();
    pressed.target = null;
    for (const group of dock.api.groups) {
      const box = group.element.getBoundingClientRect();
      if (event.clientX < box.left || event.clientX >= box.right || event.clientY < box.top || event.clientY >= box.bottom) continue;
      const strip = group.element.querySelector('.dv-tabs-and-actions-container')?.getBoundingClientRect();
      const on_strip = !!strip && event.clientY >= strip.top && event.clientY < strip.bottom;
      const position = on_strip ? 'center' : drop_position(box, event.clientX, event.clientY);
      pressed.target = { group, position };
      const host = dock.element.getBoundingClientRect();
      const left = box.left - host.left + (position === 'right' ? box.width / 2 : 0);
      const top = box.top - host.top + (position === 'bottom' ? box.height / 2 : 0);
      const width = position === 'left' || position === 'right' ? box.width / 2 : box.width;
      const height = position === 'top' || position === 'bottom' ? box.height / 2 : box.height;
      preview.style.left = `${left}px`;
      preview.style.top = `${top}px`;
      preview.style.width = `${width}px`;
      preview.style.height = `${height}px`;
      preview.dataset.position = position;
      if (!preview.isConnected) dock.element.append(preview);
      break;
    }
    if (!pressed.target) hide_preview();
  };

  const up = (event: PointerEvent) => {
    if (!pressed || event.pointerId !== pressed.pointer) return;
    const { panel, target, dragging } = pressed;
    end();
    swallow_click = dragging;
    if (!dragging || !target) return;
    const alone = panel.group === target.group && panel.group.panels.length === 1;
    if (alone) return;
    panel.api.moveTo({ group: target.group, position: target.position });
    panel.api.setActive();
  };

  const key = (event: KeyboardEvent) => {
    if (pressed?.dragging && event.key === 'Escape') {
      event.preventDefault();
      event.stopPropagation();
      end();
    }
  };

  // A drag that ended must not also activate the tab under the release.
  const click = (event: MouseEvent) => {
    if (!swallow_click) return;
    swallow_click = false;
    event.stopPropagation();
  };

  dock.element.addEventListener('pointerdown', down, true);
  document.addEventListener('pointermove', move, true);
  document.addEventListener('pointerup', up, true);
  document.addEventListener('pointercancel', end, true);
  document.addEventListener('keydown', key, true);
  dock.element.addEventListener('click', click, true);
  return () => {
    end();
    dock.element.removeEventListener('pointerdown', down, true);
    document.removeEventListener('pointermove', move, true);
    document.removeEventListener('pointerup', up, true);
    document.removeEventListener('pointercancel', end, true);
    document.removeEventListener('keydown', key, true);
    dock.element.removeEventListener('click', click, true);
  };
}
