// The study assistant's command of the native side, `assistant_action`: the action's name,
// the company the pane has chosen and the action's own arguments in `args`.
import { invoke } from '../native';
import type { VerseRef } from './modules';

export type Company = 'openai' | 'anthropic';

// One company's connection choice, as the native side stores it.
export interface Connection {
  acknowledged: boolean;
  enabled: boolean;
  mode: string;
  model: string;
}

// What the pane shows and edits of one company.
export interface CompanyRecord {
  company: Company;
  connection: Connection;
  subscription: boolean;
  program_present: boolean;
  sign_in: string;
  subscription_note: string;
}

export interface ModelEntry {
  id: string;
  name: string;
}

export interface ModelsReply {
  models: ModelEntry[];
  note: string;
}

export type SourceTarget =
  | { kind: 'document'; path: string; page: number }
  | { kind: 'verse'; key: string; reference: VerseRef }
  | { kind: 'note'; id: string };

export interface AnswerSource {
  id: string;
  label: string;
  target: SourceTarget;
  text: string;
}

// An instruction file that was not given to the assistant, and why.
export interface ReadmeWarning {
  folder: string;
  path: string;
  reason: string;
}

export interface AssistantAnswer {
  text: string;
  sources: AnswerSource[];
  warnings: ReadmeWarning[];
  readmes: string[];
}

// The native side runs one assistant action at a time and refuses a call made meanwhile, so
// the page sends its own calls one after another: a model list asked for while a save runs
// waits for it instead of failing.
let last_call: Promise<unknown> = Promise.resolve();

function assistant_action<T>(action: string, company: Company, args: Record<string, unknown> = {}): Promise<T> {
  const call = last_call.then(() => invoke<T>('assistant_action', { action, company, args }));
  last_call = call.catch(() => {});
  return call;
}

export const assistant_settings = (company: Company) => assistant_action<CompanyRecord[]>('settings', company);

export const assistant_models = (company: Company, mode: string, key: string) =>
  assistant_action<ModelsReply>('models', company, { mode, key });

export const save_connection = (company: Company, connection: Connection, key: string) =>
  assistant_action<string>('save', company, { connection, key });

export const ask_assistant = (company: Company, question: string) =>
  assistant_action<AssistantAnswer>('ask', company, { question });

export const start_sign_in = () => assistant_action<string>('sign_in', 'anthropic');

export const sign_in_status = () => assistant_action<string>('sign_in_status', 'anthropic');

export const finish_sign_in = (code: string) => assistant_action<string>('sign_in_code', 'anthropic', { code });

export const request_log = (company: Company) => assistant_action<string>('log', company);

export const clear_request_log = (company: Company) => assistant_action<null>('clear_log', company);
