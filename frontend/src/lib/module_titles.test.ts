import { describe, expect, test } from 'vitest';
import { module_list_name, namesake_short_name } from './module_titles';
import type { InstalledModule } from './commands/modules';

const module = (key: string, title: string, short_name: string) =>
  ({ key, metadata: { id: short_name.toLowerCase(), title, short_name }, books: [] }) as unknown as InstalledModule;

describe('the names of modules in lists', () => {
  const kjv = module('/build/app/built-in-books/bibles/kjv.bible', 'King James Version', 'KJV');
  const kjva = module('/home/me/modules/bibles/kjva.bible', 'King James Version', 'KJVA');
  const web = module('/home/me/modules/bibles/web.bible', 'World English Bible', 'WEB');

  test('a title of its own stands alone, a shared one gains the short name, and no path is shown', () => {
    const all = [kjv, kjva, web];
    expect(all.map((entry) => module_list_name(entry, all))).toEqual([
      'King James Version (KJV)',
      'King James Version (KJVA)',
      'World English Bible',
    ]);
    expect(namesake_short_name(web, all)).toBe('');
    expect(namesake_short_name(kjv, [kjv, web])).toBe('');
  });
});
