import { describe, expect, test } from 'vitest';
import { grown_place, side_place, type Box } from './place';

const box = (left: number, top: number, right: number, bottom: number): Box => ({ left, top, right, bottom });
const named = (id: string, b: Box) => ({ id, box: b });

describe('the place of a closed pane', () => {
  // Navigator | Bible | Commentary over Notes, in a dock 1200 by 800.
  const navigator = named('navigator', box(0, 0, 226, 800));
  const bible = named('bible', box(235, 0, 700, 800));
  const commentary = named('commentary', box(709, 0, 1200, 395));
  const notes = named('notes', box(709, 404, 1200, 800));

  test.each([
    ['the full-height right column', box(709, 0, 1200, 800), [navigator, bible], { direction: 'right' }],
    ['the full-height left column', navigator.box, [bible, commentary, notes], { direction: 'left' }],
    ['a full-width row at the top', box(0, 0, 1200, 300), [named('bible', box(0, 309, 1200, 800))], { direction: 'above' }],
    ['a full-width row at the bottom', box(0, 500, 1200, 800), [named('bible', box(0, 0, 1200, 491))], { direction: 'below' }],
    // Commentary touches the Bible on its left (exact rows? no) and Notes below (exact columns).
    ['a group above another of its width', commentary.box, [navigator, bible, notes], { reference: 'notes', direction: 'above' }],
    ['a group below another of its width', notes.box, [navigator, bible, commentary], { reference: 'commentary', direction: 'below' }],
    ['the middle column, touching both sides', bible.box, [navigator, commentary, notes], { reference: 'navigator', direction: 'right' }],
  ])('%s', (_name, group, others, place) => expect(side_place(group, others)).toEqual(place));

  test('a touching neighbour with more overlap wins among equally exact ones, and nothing touching gives none', () => {
    const middle = box(300, 0, 600, 800);
    const left_small = named('a', box(0, 0, 291, 200));
    const left_large = named('b', box(0, 209, 291, 800));
    expect(side_place(middle, [left_small, left_large, named('c', box(609, 0, 900, 800))])).toEqual({ reference: 'c', direction: 'left' });
    expect(side_place(middle, [left_small, left_large])).toEqual({ direction: 'right' });
    expect(side_place(box(0, 0, 100, 100), [named('far', box(500, 500, 600, 600))])).toBeNull();
    expect(side_place(box(0, 0, 100, 100), [])).toBeNull();
  });

  test('the group that grew over the closed pane names the side it lay on', () => {
    const old = commentary.box;
    const before = [navigator, bible, notes];
    const after = [navigator, bible, named('notes', box(709, 0, 1200, 800))];
    expect(grown_place(old, before, after)).toEqual({ reference: 'notes', direction: 'above' });
    // Two groups share the room: no better place.
    expect(grown_place(bible.box, [navigator, commentary], [named('navigator', box(0, 0, 460, 800)), named('commentary', box(460, 0, 1200, 800))])).toBeNull();
  });
});
