// The settings and session commands of the native side.
import { invoke } from '../native';

export type SettingsRecord = Record<string, unknown> & {
  theme: string;
  scale: number;
  scale_manual: boolean | null;
  appearance?: Record<string, unknown>;
  book_order: string;
  reader: unknown;
  shortcuts?: Record<string, unknown>;
  windows?: Record<string, { open?: boolean }>;
};

export const load_settings = () => invoke<SettingsRecord>('load_settings');

export const save_settings = (settings: SettingsRecord, base: SettingsRecord) =>
  invoke<null>('save_settings', { settings, base });

export const publish_session = (value: unknown) => invoke<null>('publish_session', { value });

export const session_state = () => invoke<unknown>('session_state');

export const screen_width = () => invoke<number>('screen_width');

export const startup_elapsed = () => invoke<number>('startup_elapsed');
