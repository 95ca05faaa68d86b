// The window commands of the native side: the notes-close handshake and pane windows.
import { invoke } from '../native';

export const notes_closed = () => invoke<null>('notes_closed');

export const notes_close_pending = () => invoke<boolean>('notes_close_pending');

export const returned_panes = () => invoke<string[]>('returned_panes');

export const open_pane = (pane: string) => invoke<null>('open_pane', { pane });

export const return_panes = () => invoke<string[]>('return_panes');
