// The About dialog's state: whether it is open and the notices text it shows, loaded from
// its own asset at every opening.
import { errorText } from '../../lib/native';
import { open_note_link } from '../../lib/commands/notes';
import { licenses_url } from 'virtual:licenses';

export const loading_text = 'Loading licences…';
export const failed_text = 'Could not load licences. Close this window and try again.';

// `source` is the address the notices were last asked from.
export const about = $state({ open: false, notices: loading_text, source: '' });

type LoadNotices = () => Promise<string>;

let openings = 0;

// The browser keeps a module it has imported once; a query of its own for each opening makes
// it ask for the asset again, so a changed or a once failed asset is read anew.
const import_notices: LoadNotices = async () => {
  about.source = `${licenses_url}?opening=${openings}`;
  const module = await import(/* @vite-ignore */ about.source);
  if (typeof module.default !== 'string') throw new Error('The notices asset holds no text.');
  return module.default;
};

let load_notices: LoadNotices = import_notices;

// Tests put a stand-in for the asset here.
export function use_notices_loader(loader: LoadNotices | null): void {
  load_notices = loader ?? import_notices;
}

export async function open_about(): Promise<void> {
  openings += 1;
  const opening = openings;
  about.open = true;
  about.notices = loading_text;
  let text: string;
  try {
    text = await load_notices();
  } catch {
    text = failed_text;
  }
  if (opening === openings && about.open) about.notices = text;
}

export function close_about(): void {
  about.open = false;
}

// Outside addresses open in the user's browser; a failure is only worth a line in the console.
export function follow_link(address: string): void {
  open_note_link(address).catch((error) => console.warn(errorText(error)));
}
