// Strong's entries: one request per number while the catalogue stays the same, and pinning
// a number in the Dictionary pane.
import { strong_entry } from './commands/modules';
import { reader, study_open } from './stores.svelte';

const entries = new Map<string, Promise<string>>();

export const strong_entry_cache = {
  get(number: string): Promise<string> {
    let request = entries.get(number);
    if (!request) {
      const asked = strong_entry(number);
      request = asked;
      entries.set(number, asked);
      // A failed request is forgotten so that the next get asks again.
      asked.catch(() => {
        if (entries.get(number) === asked) entries.delete(number);
      });
    }
    return request;
  },
  clear(): void {
    entries.clear();
  },
};

export async function open_strong_entry(number: string): Promise<void> {
  reader.strong = number;
  let entry: string;
  try {
    entry = await strong_entry_cache.get(number);
  } catch {
    return;
  }
  reader.dictionary = entry;
  study_open('dictionary');
}

// The first number of a tagged word's value ("H1254 H853" gives "H1254").
export function first_strong(value: string): string {
  return value.trim().split(/\s+/)[0] ?? '';
}
