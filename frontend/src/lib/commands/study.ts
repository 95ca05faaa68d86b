// The study commands of the native side.
import { invoke } from '../native';
import type { VerseRef } from './modules';

export interface StudyRequest {
  action: string;
  key: string;
  reference: VerseRef;
  query: string;
}

export interface StudyReply {
  value: unknown;
  error: string | null;
}

export const study_query = (request: StudyRequest) => invoke<unknown>('study_query', { ...request });

export const study_batch = (requests: StudyRequest[]) => invoke<StudyReply[]>('study_batch', { requests });
