// The history of visited places: at most 200, oldest first, with the current index.
import type { History, Place } from './stores.svelte';

export const history_limit = 200;

const same_place = (a: Place, b: Place) =>
  a.key === b.key && a.book === b.book && a.chapter === b.chapter && a.verse === b.verse;

export function push_history(history: History, place: Place): History {
  const current = history.places[history.index];
  if (current && same_place(current, place)) return history;
  const places = [...history.places.slice(0, history.index + 1), { ...place }].slice(-history_limit);
  return { places, index: places.length - 1 };
}

const is_count = (value: unknown, least: number) => Number.isInteger(value) && (value as number) >= least;

export function clean_history(value: unknown): History {
  const record = value as { places?: unknown; index?: unknown } | null;
  if (typeof record !== 'object' || record === null || !Array.isArray(record.places)) return { places: [], index: -1 };
  const places = record.places
    .filter((place): place is Place => {
      const p = place as Partial<Place> | null;
      return (
        typeof p === 'object' &&
        p !== null &&
        typeof p.key === 'string' &&
        typeof p.book === 'string' &&
        is_count(p.chapter, 1) &&
        (p.verse === undefined || p.verse === null || is_count(p.verse, 0))
      );
    })
    .map(({ key, book, chapter, verse }) => ({ key, book, chapter, verse: verse ?? null }))
    .slice(-history_limit);
  const stored = Number.isInteger(record.index) ? (record.index as number) : places.length - 1;
  return { places, index: Math.min(Math.max(stored, -1), places.length - 1) };
}
