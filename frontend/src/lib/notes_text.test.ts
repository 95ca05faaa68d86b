import { expect, test } from 'vitest';
import { backup_label } from './notes_text';

test('backups are listed by the instant in their file name, in local time', () => {
  const format = (date: Date) => date.toISOString();
  expect(backup_label('/data/modules/notes/backups/personal-1767225600000-daily-4f1c.sqlite', format)).toBe('2026-01-01T00:00:00.000Z · Backup');
  expect(backup_label('/b/personal-1767225600000-before-restore-9a.sqlite', format)).toBe('2026-01-01T00:00:00.000Z · Before restore');
  expect(backup_label('/b/oddname.sqlite', format)).toBe('oddname.sqlite · Backup');
});
