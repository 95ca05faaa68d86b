// The assistant pane's fixed texts and the pure rules behind what it offers: the companies,
// the model choices, the caption of the key field and the addresses of the vendor pages.
import type { Company, ModelEntry } from '../../lib/commands/assistant';

export const companies: { id: Company; name: string; vendor: string }[] = [
  { id: 'openai', name: 'ChatGPT (OpenAI)', vendor: 'OpenAI' },
  { id: 'anthropic', name: 'Claude (Anthropic)', vendor: 'Anthropic' },
];

export const company_name = (company: Company) => companies.find((entry) => entry.id === company)?.name ?? company;

export const searching_text = 'Searching shared application sources…';
export const loading_models_text = 'Loading the list of models…';
export const signed_in_text = 'Signed in to Claude. Choose a model and click Save connection.';
export const code_refused_text = 'That code did not sign in. Click Sign in to Claude and try again.';
export const log_cleared_text = 'Log cleared';
export const no_log_text = 'No requests logged';
export const not_listed_suffix = ' (not in your account’s list)';

// The key lives in the system keyring, never in a file of ours.
export const key_caption = (company: Company) =>
  `Kept only on this computer, in your system keyring, and sent only to ${company === 'openai' ? 'OpenAI' : 'Anthropic'}.`;

export const warning_text = (warning: { folder: string; path: string; reason: string }) =>
  `Folder not shared: ${warning.folder}. ${warning.reason} (${warning.path})`;

// The list as the company gave it, and a saved model it no longer lists first, so that the
// choice the user made stays visible and selectable.
export function model_choices(models: ModelEntry[], chosen: string): ModelEntry[] {
  if (!chosen || models.some((model) => model.id === chosen)) return models;
  const name = models.length > 0 ? chosen + not_listed_suffix : chosen;
  return [{ id: chosen, name }, ...models];
}

export const is_signed_in = (text: string) => text.startsWith('Signed in');

// Where the help steps send the user.
export const vendor_pages = {
  openai: {
    keys: 'https://platform.openai.com/api-keys',
    billing: 'https://platform.openai.com/settings/organization/billing/overview',
    prefix: 'sk-',
  },
  anthropic: {
    program: 'https://docs.anthropic.com/en/docs/claude-code/setup',
    keys: 'https://console.anthropic.com/settings/keys',
    billing: 'https://console.anthropic.com/settings/billing',
    prefix: 'sk-ant-',
  },
} as const;
