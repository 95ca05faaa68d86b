// The library settings as the Library pane edits them, and the texts it makes from the
// library's replies. Pure, so that the rules are tested without a page.
import type { CopyReport, LibraryListing, LibraryOptions } from '../../lib/commands/library';

// The file kinds the library can read, in the order the pane offers them.
export const file_kinds = ['pdf', 'epub', 'docx', 'txt', 'md', 'html', 'htm', 'mhtml', 'mht', 'png', 'jpg', 'jpeg', 'tif', 'tiff', 'bmp'] as const;

// The recognition languages that come with the program, in the order the pane offers them.
export const recognition_languages: readonly { code: string; name: string }[] = [
  { code: 'eng', name: 'English' },
  { code: 'grc', name: 'Ancient Greek' },
  { code: 'heb', name: 'Hebrew' },
  { code: 'syr', name: 'Syriac' },
  { code: 'deu', name: 'German' },
  { code: 'fra', name: 'French' },
  { code: 'ara', name: 'Arabic' },
  { code: 'lat', name: 'Latin' },
  { code: 'script/Hebrew', name: 'Aramaic (Hebrew letters)' },
  { code: 'script/Syriac', name: 'Aramaic (Syriac letters)' },
  { code: 'script/Ethiopic', name: 'Ethiopic (Ge’ez letters)' },
];

export const not_installed_suffix = ' — language pack not installed';

// The codes of a "+"-joined languages text, empty parts dropped.
export const language_codes = (languages: string): string[] => languages.split('+').filter((code) => code !== '');

// The languages text with `code` chosen or not; the other codes keep their order.
export function with_language(languages: string, code: string, chosen: boolean): string {
  const codes = language_codes(languages).filter((each) => each !== code);
  if (chosen) codes.push(code);
  return codes.join('+');
}

// How the pane offers one language: checked when chosen, and usable when it is installed or
// already chosen (so a chosen one can always be taken out again).
export function language_choice(languages: string, installed: readonly string[], code: string, name: string) {
  const checked = language_codes(languages).includes(code);
  const available = checked || installed.includes(code);
  return { code, checked, disabled: !available, label: available ? name : name + not_installed_suffix };
}

export function with_kind(kinds: readonly string[], kind: string, chosen: boolean): string[] {
  const others = kinds.filter((each) => each !== kind);
  return chosen ? [...others, kind] : others;
}

// The never-share field: one path a line, stored trimmed and without empty lines.
export const never_share_paths = (text: string): string[] =>
  text
    .split(/\r?\n/)
    .map((line) => line.trim())
    .filter((line) => line !== '');

// `paths` appended to `list`, each once.
export function with_paths(list: readonly string[], paths: readonly string[]): string[] {
  const out = [...list];
  for (const path of paths) if (!out.includes(path)) out.push(path);
  return out;
}

export function copy_report_text(report: CopyReport): string {
  const files = report.files === 1 ? '1 file' : `${report.files} files`;
  const left_out = report.skipped === 0 ? '' : ` (${report.skipped} left out: kinds the library does not read)`;
  return `Copied ${files} into the library${left_out}`;
}

// The list after a reload. While the user has unsaved changes the library's options are not
// taken, so the two-second poll never undoes an edit; all else is the library's.
export function reloaded_listing(current: LibraryListing | null, reply: LibraryListing, dirty: boolean): LibraryListing {
  if (!dirty || current === null) return reply;
  return { ...current, built_in: reply.built_in, documents: reply.documents, copied: reply.copied, status: reply.status };
}

export const copy_options = (options: LibraryOptions): LibraryOptions => ({
  ...options,
  folders: [...options.folders],
  files: [...options.files],
  never_share: [...options.never_share],
  kinds: [...options.kinds],
});

// A document's file name: the part of its path after the last "/" or "\".
export const document_name = (path: string): string => path.split(/[\\/]/).at(-1) ?? path;

export const documents_line = (status: string, count: number): string => `${status} · ${count} documents`;

export const document_details = (pages: number, status: string): string => ` · ${pages} pages · ${status}`;

// The folder path offered as an example in the typed-path field.
export const example_folder = (platform: string): string => (/^win/i.test(platform) ? 'C:\\Users\\you\\Documents' : '/home/you/Documents');

export interface ShownDocument {
  id: string;
  path: string;
  title: string;
  hidden: boolean;
  source: string;
  licence: string;
  notice: string;
}

const text_field = (entry: Record<string, unknown>, key: string): string => (typeof entry[key] === 'string' ? (entry[key] as string) : '');

// The library's built-in documents as the pane shows them: an entry without an id, a path
// or a hidden flag is left out, and one without a title goes by its id.
export function built_in_documents(list: readonly unknown[]): ShownDocument[] {
  const shown: ShownDocument[] = [];
  for (const item of list) {
    if (typeof item !== 'object' || item === null) continue;
    const entry = item as Record<string, unknown>;
    if (typeof entry.id !== 'string' || typeof entry.path !== 'string' || typeof entry.hidden !== 'boolean') continue;
    shown.push({
      id: entry.id,
      path: entry.path,
      title: text_field(entry, 'title') || entry.id,
      hidden: entry.hidden,
      source: text_field(entry, 'source'),
      licence: text_field(entry, 'licence'),
      notice: text_field(entry, 'notice'),
    });
  }
  return shown;
}
