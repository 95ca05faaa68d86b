// The book tables of the front end: the 66 books of the canon, in canonical order, and the
// names of the other books a module may hold.

export type BookRow = readonly [code: string, name: string];

export const canonical_books: readonly BookRow[] = [
  ['GEN', 'Genesis'],
  ['EXO', 'Exodus'],
  ['LEV', 'Leviticus'],
  ['NUM', 'Numbers'],
  ['DEU', 'Deuteronomy'],
  ['JOS', 'Joshua'],
  ['JDG', 'Judges'],
  ['RUT', 'Ruth'],
  ['1SA', '1 Samuel'],
  ['2SA', '2 Samuel'],
  ['1KI', '1 Kings'],
  ['2KI', '2 Kings'],
  ['1CH', '1 Chronicles'],
  ['2CH', '2 Chronicles'],
  ['EZR', 'Ezra'],
  ['NEH', 'Nehemiah'],
  ['EST', 'Esther'],
  ['JOB', 'Job'],
  ['PSA', 'Psalms'],
  ['PRO', 'Proverbs'],
  ['ECC', 'Ecclesiastes'],
  ['SNG', 'Song of Solomon'],
  ['ISA', 'Isaiah'],
  ['JER', 'Jeremiah'],
  ['LAM', 'Lamentations'],
  ['EZK', 'Ezekiel'],
  ['DAN', 'Daniel'],
  ['HOS', 'Hosea'],
  ['JOL', 'Joel'],
  ['AMO', 'Amos'],
  ['OBA', 'Obadiah'],
  ['JON', 'Jonah'],
  ['MIC', 'Micah'],
  ['NAM', 'Nahum'],
  ['HAB', 'Habakkuk'],
  ['ZEP', 'Zephaniah'],
  ['HAG', 'Haggai'],
  ['ZEC', 'Zechariah'],
  ['MAL', 'Malachi'],
  ['MAT', 'Matthew'],
  ['MRK', 'Mark'],
  ['LUK', 'Luke'],
  ['JHN', 'John'],
  ['ACT', 'Acts'],
  ['ROM', 'Romans'],
  ['1CO', '1 Corinthians'],
  ['2CO', '2 Corinthians'],
  ['GAL', 'Galatians'],
  ['EPH', 'Ephesians'],
  ['PHP', 'Philippians'],
  ['COL', 'Colossians'],
  ['1TH', '1 Thessalonians'],
  ['2TH', '2 Thessalonians'],
  ['1TI', '1 Timothy'],
  ['2TI', '2 Timothy'],
  ['TIT', 'Titus'],
  ['PHM', 'Philemon'],
  ['HEB', 'Hebrews'],
  ['JAS', 'James'],
  ['1PE', '1 Peter'],
  ['2PE', '2 Peter'],
  ['1JN', '1 John'],
  ['2JN', '2 John'],
  ['3JN', '3 John'],
  ['JUD', 'Jude'],
  ['REV', 'Revelation'],
];

export const other_books: readonly BookRow[] = [
  ['TOB', 'Tobit'],
  ['JDT', 'Judith'],
  ['WIS', 'Wisdom of Solomon'],
  ['SIR', 'Sirach'],
  ['BAR', 'Baruch'],
  ['1MA', '1 Maccabees'],
  ['2MA', '2 Maccabees'],
  ['1ES', '1 Esdras'],
  ['2ES', '2 Esdras'],
  ['3MA', '3 Maccabees'],
  ['4MA', '4 Maccabees'],
  ['MAN', 'Prayer of Manasseh'],
  ['ESG', 'Esther (Greek)'],
  ['DAG', 'Daniel (Greek)'],
  ['S3Y', 'Song of the Three'],
  ['SUS', 'Susanna'],
  ['BEL', 'Bel and the Dragon'],
  ['LJE', 'Letter of Jeremiah'],
  ['PS2', 'Psalm 151'],
  ['ODA', 'Odes'],
  ['PSS', 'Psalms of Solomon'],
  ['EZA', 'Ezra Apocalypse'],
  ['5EZ', '5 Ezra'],
  ['6EZ', '6 Ezra'],
  ['ENO', 'Enoch'],
  ['JUB', 'Jubilees'],
];

const canonical_names = new Map(canonical_books);
const other_names = new Map(other_books);

export function is_canonical_book(code: string): boolean {
  return canonical_names.has(code);
}

export function is_known_book(code: string): boolean {
  return canonical_names.has(code) || other_names.has(code);
}

// The English name of a book, or the code itself for a book neither table knows.
export function book_name(code: string): string {
  return canonical_names.get(code) ?? other_names.get(code) ?? code;
}

// "John 3:16", "John 3:16b": a verse address as people read it.
export function reference_label(reference: { book: string; chapter: number; verse: number; part: string }): string {
  return `${book_name(reference.book)} ${reference.chapter}:${reference.verse}${reference.part}`;
}
