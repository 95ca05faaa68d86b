// The Library pane's part of the document library: the list it polls every two seconds, the
// settings the user edits before saving them, copies brought in and removed, and the
// built-in documents shown or hidden. Every failure goes to the pane's status line as the
// native side worded it.
import {
  bring_in_copies,
  configure_library,
  library_languages,
  list_library,
  remove_copied,
  set_builtin_visible,
  type LibraryListing,
  type LibraryOptions,
} from '../../lib/commands/library';
import { pick_paths } from '../../lib/commands/search';
import { errorText } from '../../lib/native';
import { copy_options, copy_report_text, never_share_paths, reloaded_listing, with_kind, with_language, with_paths } from './library_folders';
import { forget_document } from './open_document';

// How often an open pane asks for the list again.
export const list_interval_ms = 2000;

export class LibraryFolders {
  listing = $state<LibraryListing | null>(null);
  installed = $state<string[]>([]);
  dirty = $state(false);
  busy = $state(false);
  copy_in = $state(false);
  confirm_copy = $state('');
  status = $state('');
  typed_folder = $state('');

  private timer: ReturnType<typeof setInterval> | undefined;
  // The newest list request: an older reply that arrives late is dropped.
  private list_serial = 0;
  // Counts edits and saves, so that a list asked for before one of them never replaces
  // the options the user sees with what was stored before.
  private option_changes = 0;

  // One list and one languages call at once, then the list every two seconds until `stop`.
  start(): void {
    void this.reload();
    library_languages().then(
      (codes) => (this.installed = codes),
      (error) => (this.status = errorText(error)),
    );
    this.timer = setInterval(() => void this.reload(), list_interval_ms);
  }

  stop(): void {
    clearInterval(this.timer);
    this.timer = undefined;
  }

  async reload(): Promise<void> {
    const serial = ++this.list_serial;
    const changes = this.option_changes;
    try {
      const reply = await list_library();
      if (serial !== this.list_serial) return;
      this.listing = reloaded_listing(this.listing, reply, this.dirty || changes !== this.option_changes);
    } catch (error) {
      if (serial === this.list_serial) this.status = errorText(error);
    }
  }

  // Changes the unsaved options; nothing happens before the list has come.
  private edit(change: (options: LibraryOptions) => void): void {
    if (!this.listing) return;
    const options = copy_options(this.listing.options);
    change(options);
    this.listing.options = options;
    this.dirty = true;
    this.option_changes += 1;
  }

  add_typed_folder(): void {
    const path = this.typed_folder.trim();
    if (path === '') return;
    this.edit((options) => options.folders.push(path));
    this.typed_folder = '';
  }
  remove_folder(index: number): void {
    this.edit((options) => options.folders.splice(index, 1));
  }
  remove_file(index: number): void {
    this.edit((options) => options.files.splice(index, 1));
  }
  set_never_share(text: string): void {
    this.edit((options) => (options.never_share = never_share_paths(text)));
  }
  set_kind(kind: string, chosen: boolean): void {
    this.edit((options) => (options.kinds = with_kind(options.kinds, kind, chosen)));
  }
  set_language(code: string, chosen: boolean): void {
    this.edit((options) => (options.languages = with_language(options.languages, code, chosen)));
  }
  set_recognition(on: boolean): void {
    this.edit((options) => (options.recognition = on));
  }
  set_priority(priority: string): void {
    this.edit((options) => (options.priority = priority));
  }
  set_paused(paused: boolean): void {
    this.edit((options) => (options.paused = paused));
  }

  // Picked folders or files are copied in when the user asked for copies, else read where
  // they are: added to the options, which are saved at once.
  async add_picked(kind: 'folder' | 'files'): Promise<void> {
    if (this.busy || !this.listing) return;
    let paths: string[];
    try {
      paths = await pick_paths(kind);
    } catch (error) {
      this.status = errorText(error);
      return;
    }
    if (paths.length === 0) return;
    if (this.copy_in) {
      await this.run(async () => {
        this.status = copy_report_text(await bring_in_copies(paths));
      });
      return;
    }
    this.edit((options) => {
      if (kind === 'folder') options.folders = with_paths(options.folders, paths);
      else options.files = with_paths(options.files, paths);
    });
    await this.save(false);
  }

  async save(rebuild: boolean): Promise<void> {
    if (this.busy || !this.listing) return;
    const options = this.listing.options;
    const changes = this.option_changes;
    await this.run(async () => {
      await configure_library(options, rebuild);
      // An edit made while the save ran is still unsaved.
      if (changes === this.option_changes) this.dirty = false;
      this.option_changes += 1;
      this.status = 'Library settings saved';
    });
  }

  ask_remove_copy(path: string): void {
    this.confirm_copy = path;
  }
  keep_copy(): void {
    this.confirm_copy = '';
  }
  async remove_copy(): Promise<void> {
    const path = this.confirm_copy;
    if (path === '') return;
    this.confirm_copy = '';
    try {
      await remove_copied(path);
      this.status = 'Copy deleted from the library';
    } catch (error) {
      this.status = errorText(error);
      return;
    }
    await this.reload();
  }

  async set_document_visible(id: string, path: string, visible: boolean): Promise<void> {
    try {
      await set_builtin_visible(id, visible);
    } catch (error) {
      this.status = errorText(error);
      await this.reload();
      return;
    }
    // As with the built-in books beside it, a change that went through leaves no old message.
    this.status = '';
    if (!visible) forget_document(path);
    await this.reload();
  }

  // Busy for the length of `work`; the list is read again after it succeeds.
  private async run(work: () => Promise<void>): Promise<void> {
    this.busy = true;
    try {
      await work();
    } catch (error) {
      this.status = errorText(error);
      return;
    } finally {
      this.busy = false;
    }
    await this.reload();
  }
}
