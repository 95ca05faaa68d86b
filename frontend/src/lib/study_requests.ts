// Study requests of one turn of the page's event loop travel in one study_batch call; word
// lists and occurrences are asked on their own.
import type { VerseRef } from './commands/modules';
import { study_batch, study_query, type StudyRequest } from './commands/study';
import { navigation } from './stores.svelte';

interface Waiting {
  request: StudyRequest;
  resolve: (value: unknown) => void;
  reject: (error: unknown) => void;
}

let pending: Waiting[] = [];

// While the page's first workspace is being drawn, study requests wait for it: the chapter
// is drawn first, and what the study panes show follows a frame later.
let held: Promise<void> | null = null;

export function hold_study_requests(until: Promise<void>): void {
  const hold: Promise<void> = until.then(() => {
    if (held === hold) held = null;
  });
  held = hold;
}

export const missing_study_response = 'Study response is missing';

export function study_request(action: string, key: string, reference: VerseRef, query = ''): Promise<unknown> {
  const request: StudyRequest = { action, key, reference, query };
  if (action === 'words' || action === 'occurrences') {
    performance.mark('study_query');
    return held ? held.then(() => study_query(request)) : study_query(request);
  }
  return new Promise((resolve, reject) => {
    pending.push({ request, resolve, reject });
    if (pending.length === 1) queueMicrotask(send_batch);
  });
}

async function send_batch(): Promise<void> {
  if (held) await held;
  const batch = pending;
  pending = [];
  // Each call leaves a mark, so that the page's own tools can count and time them.
  performance.mark('study_batch');
  let replies;
  try {
    replies = await study_batch(batch.map((waiting) => waiting.request));
  } catch (error) {
    for (const waiting of batch) waiting.reject(error);
    return;
  }
  batch.forEach((waiting, index) => {
    const reply = Array.isArray(replies) ? replies[index] : undefined;
    if (reply === undefined || reply === null) waiting.reject(missing_study_response);
    else if (typeof reply.error === 'string' && reply.error !== '') waiting.reject(reply.error);
    else waiting.resolve(reply.value);
  });
}

// The verse the study panes follow: the current place, verse 1 when none is selected.
export function current_reference(): VerseRef {
  return { book: navigation.book, chapter: navigation.chapter, verse: navigation.verse ?? 1, part: '' };
}
