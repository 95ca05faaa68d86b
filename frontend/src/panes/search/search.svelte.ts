// The Search pane's state and operations: the form, a run over one or more modules with
// progress and cancel, pages across the modules' results, the library's pages beside them,
// the search history, export of every result and opening a hit. Runs carry serial numbers: a
// cancelled or superseded run never touches the state again.
import { map_reference, type InstalledModule } from '../../lib/commands/modules';
import { search_library, type PageHit } from '../../lib/commands/library';
import { cancel_search, export_search, search_module, type SearchHit, type SearchProgress, type SearchQuery } from '../../lib/commands/search';
import { reference_label } from '../../lib/books';
import { errorText } from '../../lib/native';
import { open_output } from '../../lib/passage_output';
import { request_dictionary, take_search_request } from '../../lib/pane_requests.svelte';
import { go_to, open_bible_at, select_verse } from '../../lib/reading.svelte';
import { reader, study_open } from '../../lib/stores.svelte';
import { current_reference } from '../../lib/study_requests';
import {
  export_line,
  history_key,
  is_searchable,
  page_count,
  page_limit,
  PageWalk,
  push_history_text,
  read_history,
  tsv_header,
} from './search_results';

export type SearchKind = NonNullable<SearchQuery['kind']>;

// One module's reply with the module's key, title and kind added.
export interface ModuleResult {
  key: string;
  title: string;
  kind: string;
  total: number;
  books: Record<string, number>;
  hits: SearchHit[];
}

export const search_ranges = ['Whole Bible', 'Tanakh', 'Torah', 'Wisdom', 'Foretelling', 'Apostolic Writings', 'Pre-Canonical Scriptures', 'One book', 'Current chapter', 'Custom'];

export const choose_module_text = 'Choose an installed module';
export const cancelled_text = 'Search cancelled';
export const books_changed_text = 'Book visibility changed. Search again to refresh results.';
export const no_passage_text = 'No corresponding passage';

// The library is asked for this many pages at once, from the first.
const library_limit = 500;
// Export asks each module for this many results a call.
const export_batch = 1000;

const number = (value: number) => value.toLocaleString();

export function progress_text(progress: SearchProgress, name: string): string {
  return `${progress.stage} ${name}: ${number(progress.count)}${progress.stage === 'Indexing' ? ' records' : ' results'}`;
}

function load_history(): string[] {
  try {
    return read_history(localStorage.getItem(history_key));
  } catch {
    return [];
  }
}

export class SearchState {
  // The form.
  text = $state('');
  kind = $state<SearchKind>('all');
  excluded = $state('');
  exact_accents = $state(false);
  range = $state('Whole Bible');
  custom_range = $state('');
  selected = $state<string[]>([]);
  per_page = $state<number | string>(200);
  include_library = $state(false);

  // The run.
  busy = $state(false);
  status = $state('');
  page = $state(0);
  ran = $state(false);
  last_query = $state<SearchQuery | null>(null);
  // Replies are shown as they came: replaced whole, never changed in place.
  results = $state.raw<ModuleResult[]>([]);
  library_hits = $state.raw<PageHit[] | null>(null);
  library_error = $state('');
  history = $state<string[]>(load_history());

  readonly searchable = $derived(reader.modules.filter(is_searchable));
  readonly total = $derived(this.results.reduce((sum, result) => sum + result.total, 0));
  readonly pages = $derived(page_count(this.total, this.last_query?.limit));

  private serial = 0;
  private last_modules: string[] = [];

  private searchable_module(key: string): InstalledModule | undefined {
    return this.searchable.find((module) => module.key === key);
  }

  private remember(text: string): void {
    this.history = push_history_text(load_history(), text);
    try {
      localStorage.setItem(history_key, JSON.stringify(this.history));
    } catch {
      // A full or refused storage only loses the history.
    }
  }

  private form_query(): SearchQuery {
    return {
      text: this.text.trim(),
      kind: this.kind,
      excluded: this.excluded,
      exact_accents: this.exact_accents,
      range: this.range === 'Custom' ? this.custom_range : this.range,
      current: current_reference(),
      offset: 0,
      limit: page_limit(this.per_page),
    };
  }

  // Runs page `asked_page` of a new search from the form, or of the last search when `again`.
  async run_search(asked_page: number, again: boolean): Promise<void> {
    const run = ++this.serial;
    this.busy = true;
    this.status = 'Starting search…';
    try {
      await cancel_search();
    } catch {
      // Nothing was running.
    }
    if (run !== this.serial) return;
    const base = again && this.last_query ? { ...this.last_query } : this.form_query();
    const modules = again ? [...this.last_modules] : this.selected.length > 0 ? [...this.selected] : reader.key ? [reader.key] : [];
    const limit = base.limit ?? 200;
    const query: SearchQuery = { ...base, offset: asked_page * limit };
    this.results = [];
    this.library_hits = null;
    this.library_error = '';
    this.page = asked_page;
    this.last_query = query;
    this.last_modules = modules;
    this.ran = true;
    this.remember(query.text ?? '');
    try {
      const with_library = this.include_library;
      if (with_library) this.search_library(run, query);
      const walk = new PageWalk(query.offset ?? 0, limit);
      for (const key of modules) {
        const module = this.searchable_module(key);
        if (!module) {
          if (with_library) continue;
          throw choose_module_text;
        }
        const name = module.metadata.short_name || module.metadata.title;
        const reply = await search_module(key, { ...query, ...walk.window() }, (progress) => {
          if (run === this.serial) this.status = progress_text(progress, name);
        });
        if (run !== this.serial) return;
        const hits = walk.take(reply.total, reply.hits);
        this.results = [...this.results, { key, title: module.metadata.title, kind: module.metadata.kind, total: reply.total, books: reply.books, hits }];
      }
      this.status = `${number(this.total)} results`;
      this.busy = false;
    } catch (error) {
      if (run !== this.serial) return;
      this.status = errorText(error);
      this.busy = false;
    }
  }

  // The library's pages run beside the modules' search and do not hold it up.
  private search_library(run: number, query: SearchQuery): void {
    search_library({ ...query, limit: library_limit, offset: 0 }).then(
      (hits) => {
        if (run === this.serial) this.library_hits = hits;
      },
      (error) => {
        if (run !== this.serial) return;
        this.library_hits = [];
        this.library_error = errorText(error);
      },
    );
  }

  start(): void {
    if (!this.busy && this.text.trim() !== '') void this.run_search(0, false);
  }

  // A search asked elsewhere (the go-to box) runs here; false when none was waiting.
  take_request(): boolean {
    const asked = take_search_request();
    if (asked === null) return false;
    this.text = asked;
    void this.run_search(0, false);
    return true;
  }

  cancel(): void {
    this.serial += 1;
    this.busy = false;
    this.status = cancelled_text;
    cancel_search().catch(() => {});
  }

  // Hidden or shown books change what a search finds, so the shown results go.
  books_changed(): void {
    this.serial += 1;
    this.results = [];
    this.library_hits = null;
    this.busy = false;
    this.status = books_changed_text;
    cancel_search().catch(() => {});
  }

  // The pane closes: a running search stops and its replies are dropped.
  close(): void {
    this.serial += 1;
    cancel_search().catch(() => {});
  }

  // Every result of the last search as export lines, not only the shown page; null when the
  // export failed or another run took over.
  private async all_lines(tab_separated: boolean): Promise<string[] | null> {
    const run = ++this.serial;
    this.busy = true;
    this.status = 'Exporting results…';
    const lines = tab_separated ? [tsv_header] : [];
    try {
      for (const key of this.last_modules) {
        const title = this.searchable_module(key)?.metadata.title ?? key;
        for (let offset = 0; ; offset += export_batch) {
          const reply = await search_module(key, { ...this.last_query, offset, limit: export_batch });
          if (run !== this.serial) return null;
          for (const hit of reply.hits)
            lines.push(export_line(title, hit.label || reference_label(hit.reference), hit.text, tab_separated));
          this.status = `Exporting ${number(lines.length)} results…`;
          if (offset + export_batch >= reply.total) break;
        }
      }
      return lines;
    } catch (error) {
      if (run === this.serial) {
        this.status = errorText(error);
        this.busy = false;
      }
      return null;
    }
  }

  async export_to_file(tab_separated: boolean): Promise<void> {
    const lines = await this.all_lines(tab_separated);
    if (!lines) return;
    const run = this.serial;
    try {
      const path = await export_search(lines.join('\n') + '\n', tab_separated);
      if (run === this.serial) this.status = `Exported to ${path}`;
    } catch (error) {
      if (run === this.serial) this.status = errorText(error);
    } finally {
      if (run === this.serial) this.busy = false;
    }
  }

  async print_results(): Promise<void> {
    const lines = await this.all_lines(false);
    if (!lines) return;
    open_output({ title: 'Search results', rows: lines.map((line) => [line]) });
    this.status = 'Results ready';
    this.busy = false;
  }

  // Opens a hit: an entry in its dictionary; a commentary hit, or a Bible hit asked for in
  // the current Bible, at the mapped place there; any other Bible hit in its own Bible.
  async open_hit(result: ModuleResult, hit: SearchHit, in_current: boolean): Promise<void> {
    try {
      if (!hit.reference.book) {
        request_dictionary(result.key, hit.label);
        return;
      }
      if (result.kind === 'commentary' || in_current) {
        const mapped = await map_reference(result.key, reader.key, hit.reference);
        if (mapped.message || mapped.references.length === 0) {
          this.status = mapped.message || no_passage_text;
          return;
        }
        const first = mapped.references[0];
        go_to({ book: first.book, chapter: first.chapter, verse: first.verse });
      } else if (result.kind === 'bible' || result.kind === 'book') {
        open_bible_at(result.key, hit.reference.book, hit.reference.chapter);
        select_verse(hit.reference.verse);
      } else {
        go_to({ book: hit.reference.book, chapter: hit.reference.chapter, verse: hit.reference.verse });
      }
      study_open('bible');
    } catch (error) {
      this.status = errorText(error);
    }
  }
}
