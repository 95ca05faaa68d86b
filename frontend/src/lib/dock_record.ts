// The record that the dock's parts share: the component's interface, the pane bodies on the
// page, the bodies kept aside for undo and the mounts that wait for an arrangement. The dock
// (dock.ts) makes it; its bodies, tabs and tab dragging work on it without importing the dock.
import type { DockviewApi, DockviewGroupPanel } from 'dockview-core';
import type { PaneKind } from './pane_kinds';
import type { ScrollSpot } from './scroll';

// Mounts a pane's component into its body; returns the release.
export type MountPane = (kind: PaneKind, target: HTMLElement) => () => void;

export interface Parked {
  element: HTMLElement;
  release: () => void;
  scroll: ScrollSpot[];
}

export interface Body {
  element: HTMLElement;
  release: () => void;
  // Kept while the body is on the page, to scroll it back when it returns.
  scroll: ScrollSpot[];
}

// A group's size before a group filled the dock, and the dock's own size then.
export interface GroupSizes {
  width: number;
  height: number;
  groups: { group: DockviewGroupPanel; width: number; height: number }[];
}

export interface Dock {
  api: DockviewApi;
  element: HTMLElement;
  scale: () => number;
  bodies: Map<string, Body>;
  parking: Map<string, ScrollSpot[]>;
  parked: Map<string, Parked>;
  // While an arrangement is built, the mounts of its new pane bodies wait here.
  pending: (() => void)[] | null;
  // While a group fills the dock, the sizes to give the others back.
  unmaximized: GroupSizes | null;
  dispose(): void;
}
