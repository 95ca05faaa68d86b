// Strong's entries: one request per number while the catalogue stays the same.
import { strong_entry } from './commands/modules';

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

// The first number of a tagged word's value ("H1254 H853" gives "H1254").
export function first_strong(value: string): string {
  return value.trim().split(/\s+/)[0] ?? '';
}
