// The module import command of the native side: one file or folder of another Bible program,
// or of a standard scripture text format, becomes an installed module.
import { invoke } from '../native';

export interface ImportedSource {
  path: string;
  title: string;
  warnings: string[];
}

export const import_source = (path: string) => invoke<ImportedSource>('import_source', { path });
