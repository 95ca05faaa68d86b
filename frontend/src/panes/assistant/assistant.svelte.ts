// The assistant pane's state and operations: the company records the native side replies,
// the model list, saving a connection (the typed key is sent once and never kept), one
// question at a time, the Claude sign-in with its polling, the sent-data log and opening an
// answer's sources in the other panes. Model lists carry serial numbers: only the latest
// request changes the list.
import {
  ask_assistant,
  assistant_models,
  assistant_settings,
  clear_request_log,
  finish_sign_in,
  request_log,
  save_connection,
  sign_in_status,
  start_sign_in,
  type AnswerSource,
  type AssistantAnswer,
  type Company,
  type CompanyRecord,
  type ModelEntry,
} from '../../lib/commands/assistant';
import { open_note_link } from '../../lib/commands/notes';
import { errorText } from '../../lib/native';
import { note_request } from '../../lib/notes_store.svelte';
import { open_bible_at, select_verse } from '../../lib/reading.svelte';
import { study_open } from '../../lib/stores.svelte';
import { open_library_document } from '../document/library_document.svelte';
import {
  code_refused_text,
  is_signed_in,
  loading_models_text,
  log_cleared_text,
  model_choices,
  searching_text,
  signed_in_text,
} from './assistant_text';

// The sign-in page is in the user's browser; its outcome is asked for this often, and for
// no longer than a sign-in could reasonably take.
export const sign_in_poll_ms = 3000;
export const sign_in_limit_ms = 600_000;

export const question_limit = 8000;


export class AssistantState {
  company = $state<Company>('openai');
  records = $state<CompanyRecord[]>([]);
  key = $state('');
  question = $state('');
  status = $state('');
  busy = $state(false);
  log = $state<string | null>(null);
  answer = $state<AssistantAnswer | null>(null);
  models = $state<ModelEntry[]>([]);
  models_note = $state('');
  models_loading = $state(false);
  signing_in = $state(false);
  code = $state('');

  private models_serial = 0;
  private poll_serial = 0;
  private poll_timer: ReturnType<typeof setTimeout> | null = null;

  readonly record = $derived(this.records.find((entry) => entry.company === this.company));
  readonly choices = $derived(model_choices(this.models, this.record?.connection.model ?? ''));
  readonly can_ask = $derived(
    !this.busy && !!this.record?.connection.enabled && !!this.record?.connection.acknowledged && this.question.trim() !== '',
  );
  readonly offers_sign_in = $derived(
    this.company === 'anthropic' && !!this.record?.subscription && this.record.connection.mode === 'subscription',
  );

  async start(): Promise<void> {
    try {
      const records = await assistant_settings(this.company);
      this.records = Array.isArray(records) ? records : [];
    } catch (error) {
      this.status = errorText(error);
      return;
    }
    await this.load_models();
  }

  async choose_company(company: Company): Promise<void> {
    if (company === this.company) return;
    this.company = company;
    this.key = '';
    this.answer = null;
    this.log = null;
    this.status = '';
    this.models = [];
    await this.load_models();
  }

  // Asks for the models of the current company and mode, with the typed key when there is
  // one (the native side falls back on the saved key).
  async load_models(): Promise<void> {
    const record = this.record;
    if (!record) return;
    const serial = ++this.models_serial;
    const mode = record.connection.mode;
    this.models_loading = true;
    this.models_note = loading_models_text;
    try {
      const reply = await assistant_models(record.company, mode, this.key);
      if (serial !== this.models_serial) return;
      this.models = Array.isArray(reply?.models) ? reply.models : [];
      this.models_note = typeof reply?.note === 'string' ? reply.note : '';
      const chosen = record.connection.model;
      if (mode === 'subscription' && this.models.length > 0 && !this.models.some((model) => model.id === chosen))
        record.connection.model = this.models[0].id;
    } catch (error) {
      if (serial !== this.models_serial) return;
      this.models = [];
      this.models_note = errorText(error);
    } finally {
      if (serial === this.models_serial) this.models_loading = false;
    }
  }

  async choose_mode(mode: string): Promise<void> {
    if (!this.record) return;
    this.record.connection.mode = mode;
    await this.load_models();
  }

  async set_acknowledged(acknowledged: boolean): Promise<void> {
    const record = this.record;
    if (!record) return;
    record.connection.acknowledged = acknowledged;
    if (acknowledged) return;
    record.connection.enabled = false;
    this.key = '';
    await this.save();
  }

  async save(): Promise<void> {
    const record = this.record;
    if (!record || this.busy) return;
    this.busy = true;
    const key = this.key;
    this.key = '';
    try {
      this.status = await save_connection(record.company, $state.snapshot(record.connection), key);
    } catch (error) {
      this.status = errorText(error);
    } finally {
      this.busy = false;
    }
    await this.load_models();
  }

  async ask(): Promise<void> {
    if (!this.can_ask) return;
    this.busy = true;
    this.answer = null;
    this.status = searching_text;
    try {
      this.answer = await ask_assistant(this.company, this.question);
      this.status = '';
    } catch (error) {
      this.status = errorText(error);
    } finally {
      this.busy = false;
    }
  }

  private claude(): CompanyRecord | undefined {
    return this.records.find((entry) => entry.company === 'anthropic');
  }

  async sign_in(): Promise<void> {
    if (this.signing_in) return;
    this.signing_in = true;
    const serial = ++this.poll_serial;
    try {
      this.status = await start_sign_in();
    } catch (error) {
      if (serial === this.poll_serial) this.signing_in = false;
      this.status = errorText(error);
      return;
    }
    if (serial === this.poll_serial) this.poll_later(serial, Date.now());
  }

  private poll_later(serial: number, started: number): void {
    if (Date.now() + sign_in_poll_ms - started > sign_in_limit_ms) {
      this.stop_polling();
      return;
    }
    this.poll_timer = setTimeout(() => void this.poll(serial, started), sign_in_poll_ms);
  }

  private async poll(serial: number, started: number): Promise<void> {
    this.poll_timer = null;
    if (serial !== this.poll_serial) return;
    let text = '';
    try {
      const reply = await sign_in_status();
      if (typeof reply === 'string') text = reply;
    } catch {
      // A failed check is an empty reply: the next one may well answer.
    }
    if (serial !== this.poll_serial) return;
    const claude = this.claude();
    if (text && claude) claude.sign_in = text;
    if (is_signed_in(text)) {
      this.stop_polling();
      this.status = signed_in_text;
      await this.load_models();
      return;
    }
    this.poll_later(serial, started);
  }

  private stop_polling(): void {
    this.poll_serial += 1;
    if (this.poll_timer !== null) clearTimeout(this.poll_timer);
    this.poll_timer = null;
    this.signing_in = false;
  }

  async finish_sign_in(): Promise<void> {
    const code = this.code;
    if (code.trim() === '') return;
    this.code = '';
    this.stop_polling();
    try {
      const text = await finish_sign_in(code);
      const claude = this.claude();
      if (claude) claude.sign_in = text;
      const signed_in = is_signed_in(text);
      this.status = signed_in ? signed_in_text : code_refused_text;
      if (signed_in) await this.load_models();
    } catch (error) {
      this.status = errorText(error);
    }
  }

  async view_log(): Promise<void> {
    try {
      const text = await request_log(this.company);
      this.log = typeof text === 'string' ? text : '';
    } catch (error) {
      this.status = errorText(error);
    }
  }

  async clear_log(): Promise<void> {
    try {
      await clear_request_log(this.company);
      this.log = '';
      this.status = log_cleared_text;
    } catch (error) {
      this.status = errorText(error);
    }
  }

  async open_link(url: string): Promise<void> {
    try {
      await open_note_link(url);
    } catch (error) {
      this.status = errorText(error);
    }
  }

  open_source(source: AnswerSource): void {
    const target = source.target;
    if (target.kind === 'document') {
      open_library_document(target.path, target.page ?? 1);
    } else if (target.kind === 'verse') {
      open_bible_at(target.key, target.reference.book, target.reference.chapter);
      select_verse(target.reference.verse);
      study_open('bible');
    } else if (target.kind === 'note') {
      note_request.id = target.id;
      note_request.serial += 1;
      study_open('notes');
    }
  }

  // The pane is gone: no sign-in check outlives it.
  dispose(): void {
    this.stop_polling();
    this.models_serial += 1;
  }
}
