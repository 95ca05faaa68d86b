// Hiding or showing a built-in book. The Strong's entries shown so far may have come from the
// book that goes, so they are forgotten before the catalogue is read again.
import { set_builtin_visibility } from '../../lib/commands/modules';
import { errorText } from '../../lib/native';
import { forget_strong_selection, refresh_catalogue } from '../../lib/reading.svelte';
import { strong_entry_cache } from '../../lib/strong';

// Answers '' on success, else the text for the pane's status line.
export async function change_builtin_visibility(id: string, visible: boolean): Promise<string> {
  try {
    await set_builtin_visibility(id, visible);
  } catch (error) {
    return errorText(error);
  }
  strong_entry_cache.clear();
  forget_strong_selection();
  try {
    await refresh_catalogue();
  } catch (error) {
    return errorText(error);
  }
  return '';
}
