// The document output commands of the native side.
import { invoke } from '../native';

// A study document: a title and rows of one to six cell texts; cells hold line feeds
// between their lines.
export interface StudyDocument {
  title: string;
  rows: string[][];
}

export type OutputFormat = 'pdf' | 'txt' | 'docx' | 'odt' | 'html';

// The saved file's path, or null when the save dialog was cancelled.
export const save_output = (document: StudyDocument, format: OutputFormat, filename: string) =>
  invoke<string | null>('save_output', { document, format, filename });

// Opens the system print dialog for this window's page as it is shown.
export const print_output = () => invoke<null>('print_output');
