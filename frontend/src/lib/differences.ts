// Words of one Bible's verse that another Bible's verse does not share, by the longest
// common sequence of words (case, punctuation and marks count).

export interface Piece {
  text: string;
  marked: boolean;
}

export function word_difference_pieces(source: string, other: string): Piece[] {
  const pieces = source.split(/(\s+)/).filter((piece) => piece !== '');
  const words = pieces.filter((piece) => piece.trim() !== '');
  const others = other.split(/\s+/).filter((word) => word !== '');
  const width = others.length + 1;
  const table = new Uint32Array((words.length + 1) * width);
  for (let i = words.length - 1; i >= 0; i -= 1)
    for (let j = others.length - 1; j >= 0; j -= 1)
      table[i * width + j] =
        words[i] === others[j]
          ? 1 + table[(i + 1) * width + j + 1]
          : Math.max(table[(i + 1) * width + j], table[i * width + j + 1]);
  const common = new Set<number>();
  for (let i = 0, j = 0; i < words.length && j < others.length; ) {
    if (words[i] === others[j]) {
      common.add(i);
      i += 1;
      j += 1;
    } else if (table[(i + 1) * width + j] >= table[i * width + j + 1]) i += 1;
    else j += 1;
  }
  let word = -1;
  return pieces.map((text) => {
    if (text.trim() === '') return { text, marked: false };
    word += 1;
    return { text, marked: !common.has(word) };
  });
}
