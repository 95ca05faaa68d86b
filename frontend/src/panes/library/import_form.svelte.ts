// The import form's state: the typed source path, the importing flag and the result lines,
// which accumulate for as long as the pane lives.
import { import_source, type ImportedSource } from '../../lib/commands/import';
import { errorText } from '../../lib/native';
import { refresh_catalogue } from '../../lib/reading.svelte';
import { import_failure_line, import_success_lines } from './library_text';

export class ImportForm {
  path = $state('');
  importing = $state(false);
  lines = $state<string[]>([]);

  get disabled(): boolean {
    return this.importing || this.path.trim() === '';
  }

  async submit(): Promise<void> {
    if (this.disabled) return;
    const path = this.path;
    this.importing = true;
    let imported: ImportedSource;
    try {
      imported = await import_source(path);
    } catch (error) {
      this.lines.push(import_failure_line(path, errorText(error)));
      return;
    } finally {
      this.importing = false;
    }
    this.lines.push(...import_success_lines(imported));
    // The module is written; a failed refresh here is no failed import, and the window's
    // catalogue poll shows the new book on its next turn.
    await refresh_catalogue().catch(() => {});
  }
}
