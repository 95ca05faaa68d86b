// The native commands behind the Preferences dialog: its folders, the settings file actions
// and the automatic-update choice.
import { invoke } from '../native';

export interface PreferencesInfo {
  downloads: string;
  settings: string;
  data: string;
}

export type SettingsFileAction = 'export' | 'import' | 'reset';

// Import and reset answer the new settings, export the written file's path; a dismissed file
// dialog answers null.
export type SettingsFileReply = { settings: Record<string, unknown> } | { path: string } | null;

export const preferences_info = () => invoke<PreferencesInfo>('preferences_info');
export const choose_preferences_folder = () => invoke<string | null>('choose_preferences_folder');
export const set_downloads_folder = (folder: string | null) => invoke<null>('set_downloads_folder', { folder });
export const settings_file = (action: SettingsFileAction) => invoke<SettingsFileReply>('settings_file', { action });
export const update_automatic_info = () => invoke<{ automatic?: boolean }>('update_info');
export const update_automatic = (enabled: boolean) => invoke<null>('update_automatic', { enabled });
