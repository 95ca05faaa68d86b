// The Document pane's library actions: a document's pages, the passages one page cites, a
// PDF page's picture, and turning a document into a module.
import { invoke } from '../native';
import type { VerseRef } from './modules';

// One page of an indexed document; `machine_read` when its text came from text recognition.
export interface DocumentPage {
  number: number;
  text: string;
  machine_read: boolean;
}

// One drafted entry of a conversion: its source page, its reference as text, its text as
// HTML, and whether it still needs the user's review.
export interface DraftRow {
  page: number;
  reference: string;
  html: string;
  doubtful: boolean;
}

export type ConversionKind = 'bible' | 'commentary';

const document_action = <T>(action: string, args: Record<string, unknown>) => invoke<T>('library_action', { action, args });

export const document_pages = (path: string) => document_action<DocumentPage[]>('pages', { path });

export const page_references = (path: string, page: number) => document_action<VerseRef[]>('page-references', { path, page });

// The page picture as a `data:` address.
export const page_image = (path: string, page: number) => document_action<string>('image', { path, page });

export const draft_document = (path: string) => document_action<DraftRow[]>('draft', { path });

// Answers the path of the written module file.
export const convert_document = (path: string, kind: ConversionKind, title: string, scheme: string, rows: DraftRow[]) =>
  document_action<string>('convert', { path, kind, title, scheme, rows });
