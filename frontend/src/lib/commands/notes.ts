// The personal notes command of the native side.
import { invoke } from '../native';

export const notes_action = <T = unknown>(action: string, args: Record<string, unknown> = {}) =>
  invoke<T>('notes_action', { action, args });
