// The reader of the books that are not Bibles, commentaries or dictionaries: general books
// and devotionals by entry, harmonies as columns of their passages in a chosen Bible, and
// maps as a zoomable picture with their notes. Every change cancels the requests before it.
import type { InstalledModule } from '../../lib/commands/modules';
import { errorText } from '../../lib/native';
import { local_date } from '../../lib/notes_store.svelte';
import { reader } from '../../lib/stores.svelte';
import { shown_module } from '../../lib/study_panes';
import { current_reference, study_request } from '../../lib/study_requests';

export const reading_kinds = ['book', 'devotional', 'harmony', 'map'];

export const default_zoom = 100;
export const zoom_range = { min: 25, max: 300, step: 25 };

export const missing_passage_text = 'This passage is missing from the selected Bible.';

export interface Resource {
  title: string;
  picture: string;
  markup: string;
  passages: string[];
}

export interface HarmonyPassage {
  reference: string;
  verses: { markup: string }[];
}

// A devotional's entry for a day is keyed by its month and day.
export const devotional_key = (date: string) => date.slice(5);

export class OtherBooksReader {
  chosen = $state('');
  bible_choice = $state('');
  // The keys and the module they belong to, so a list still loading is not taken as empty.
  keys = $state.raw<string[]>([]);
  keys_for = $state('');
  chosen_key = $state('');
  date = $state(local_date());
  entry = $state('');
  resource = $state.raw<Resource | null>(null);
  passages = $state.raw<HarmonyPassage[]>([]);
  zoom = $state(default_zoom);
  error = $state('');

  modules = $derived(reader.modules.filter((module) => reading_kinds.includes(module.metadata.kind)));
  bibles = $derived(reader.modules.filter((module) => module.metadata.kind === 'bible'));
  shown_key = $derived(shown_module(this.chosen, this.modules));
  shown = $derived(this.modules.find((module) => module.key === this.shown_key) as InstalledModule | undefined);
  bible_key = $derived(shown_module(this.bible_choice, this.bibles));
  entry_key = $derived(this.shown?.metadata.kind === 'devotional' ? devotional_key(this.date) : this.chosen_key);
  // A devotional without an entry for the chosen day, once its keys are known.
  no_entry_for_date = $derived(this.shown?.metadata.kind === 'devotional' && this.keys_for === this.shown_key && !this.keys.includes(this.entry_key));

  private keys_serial = 0;
  private entry_serial = 0;

  load_keys(key: string): void {
    this.keys = [];
    this.keys_for = '';
    this.chosen_key = '';
    this.error = '';
    const run = ++this.keys_serial;
    if (!key) return;
    study_request('keys', key, current_reference(), '').then(
      (keys) => {
        if (run !== this.keys_serial) return;
        this.keys = keys as string[];
        this.keys_for = key;
        this.chosen_key = this.keys[0] ?? '';
      },
      (error) => {
        if (run === this.keys_serial) this.error = errorText(error);
      },
    );
  }

  async load_entry(module: InstalledModule | undefined, entry_key: string, bible_key: string): Promise<void> {
    this.entry = '';
    this.resource = null;
    this.passages = [];
    this.error = '';
    this.zoom = default_zoom;
    const run = ++this.entry_serial;
    if (!module || !entry_key || this.keys_for !== module.key || !this.keys.includes(entry_key)) return;
    const reference = current_reference();
    const kind = module.metadata.kind;
    try {
      if (kind !== 'harmony' && kind !== 'map') {
        const entry = (await study_request('entry', module.key, reference, entry_key)) as string;
        if (run === this.entry_serial) this.entry = entry;
        return;
      }
      const resource = (await study_request('resource', module.key, reference, entry_key)) as Resource;
      if (run !== this.entry_serial) return;
      this.resource = resource;
      if (kind !== 'harmony' || !bible_key) return;
      // Asked together, the passages travel in one batch.
      const verses = await Promise.all(resource.passages.map((passage) => study_request('harmony-passage', bible_key, reference, passage)));
      if (run !== this.entry_serial) return;
      this.passages = resource.passages.map((passage, index) => ({ reference: passage, verses: verses[index] as { markup: string }[] }));
    } catch (error) {
      if (run === this.entry_serial) this.error = errorText(error);
    }
  }

  today(): void {
    this.date = local_date();
  }
}
