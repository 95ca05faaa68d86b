#!/usr/bin/python3
"""Lays the front end's fonts into the build output: the Noto faces from Debian's
fonts-noto-core package (Noto Sans in two parts per weight, as the page's style sheet
divides it), the symbol blocks of the two Noto symbol faces, a Paleo-Hebrew face
made from Noto Sans Phoenician, the Open Font License texts, the notices of the script fonts
and a list of every file with its digest.

    fonts.py <output folder>
"""
import hashlib
import pathlib
import re
import sys

from fontTools import subset
from fontTools.ttLib import TTFont

NOTO = pathlib.Path('/usr/share/fonts/truetype/noto')
COPYRIGHT = pathlib.Path('/usr/share/doc/fonts-noto-core/copyright')
STYLE_SHEET = pathlib.Path(__file__).resolve().parent.parent / 'src/styles/fonts.css'
TEXT_WEIGHTS = ['Regular', 'Medium', 'SemiBold', 'Bold']
FACES = [
    'NotoSansHebrew-Regular.ttf', 'NotoSansHebrew-Bold.ttf', 'NotoSansSyriac-Regular.ttf',
    'NotoSansEthiopic-Regular.ttf', 'NotoSansSamaritan-Regular.ttf',
    'NotoSansPhoenician-Regular.ttf',
]
# The symbols the page draws (arrows, triangles, stars, the menu and pencil signs) are not in
# Noto Sans. Without a face of the page's own for them, every size and weight of text that
# holds one asks the system's font matching for a fallback, which on a machine with many
# fonts costs milliseconds each while the first workspace is laid out. Only these blocks are
# kept, so the faces stay small.
SYMBOL_FACES = {
    'NotoSansSymbols-Regular.ttf': ('NotoSansSymbols-Arrows.ttf', [(0x2190, 0x21FF)]),
    'NotoSansSymbols2-Regular.ttf': ('NotoSansSymbols2-Shapes.ttf',
                                     [(0x25A0, 0x25FF), (0x2600, 0x26FF), (0x2700, 0x27BF)]),
}
PALEO_FAMILY = 'Tamsel Paleo Hebrew'
PALEO_FILE = 'TamselPaleoHebrew-Regular.ttf'
PALEO_LICENSE = 'TamselPaleoHebrew-LICENSE.txt'

# The Hebrew letters in alphabet order with the final forms beside their letters, and the
# Phoenician letter each one is written with.
HEBREW_TO_PHOENICIAN = {
    0x05D0: 0x10900, 0x05D1: 0x10901, 0x05D2: 0x10902, 0x05D3: 0x10903, 0x05D4: 0x10904,
    0x05D5: 0x10905, 0x05D6: 0x10906, 0x05D7: 0x10907, 0x05D8: 0x10908, 0x05D9: 0x10909,
    0x05DA: 0x1090A, 0x05DB: 0x1090A, 0x05DC: 0x1090B, 0x05DD: 0x1090C, 0x05DE: 0x1090C,
    0x05DF: 0x1090D, 0x05E0: 0x1090D, 0x05E1: 0x1090E, 0x05E2: 0x1090F, 0x05E3: 0x10910,
    0x05E4: 0x10910, 0x05E5: 0x10911, 0x05E6: 0x10911, 0x05E7: 0x10912, 0x05E8: 0x10913,
    0x05E9: 0x10914, 0x05EA: 0x10915,
    # Maqaf and sof pasuq take the Phoenician word separator.
    0x05BE: 0x1091F, 0x05C3: 0x1091F,
}


def ofl_text():
    """The Open Font License 1.1 as Debian's copyright file of the Noto fonts carries it."""
    lines = COPYRIGHT.read_text(encoding='utf-8').splitlines()
    # The stand-alone licence paragraph: the heading line followed by the indented text.
    start = next(index for index, line in enumerate(lines[:-1])
                 if line == 'License: OFL-1.1' and lines[index + 1].startswith(' '))
    body = []
    for line in lines[start + 1:]:
        if not line.startswith(' '):
            break
        body.append('' if line.strip() == '.' else line[1:])
    return '\n'.join(body).strip() + '\n'


def name_of(font, name_id):
    record = font['name'].getName(name_id, 3, 1, 0x409) or font['name'].getName(name_id, 1, 0, 0)
    return str(record) if record else ''


def make_paleo(source, target):
    font = TTFont(source, recalcTimestamp=False)
    cmap = font.getBestCmap()
    for table in font['cmap'].tables:
        if table.isUnicode():
            for hebrew, phoenician in HEBREW_TO_PHOENICIAN.items():
                if phoenician in cmap:
                    table.cmap[hebrew] = cmap[phoenician]
    missing = [f'U+{code:04X}' for code in HEBREW_TO_PHOENICIAN if code not in font.getBestCmap()]
    if missing:
        sys.exit(f'fonts.py: the Paleo-Hebrew face has no glyph for {", ".join(missing)}')
    name = font['name']
    version = name_of(font, 5)
    for record in list(name.names):
        if record.nameID in (1, 3, 4, 6, 16, 17, 21, 22):
            name.removeNames(nameID=record.nameID)
    name.setName(PALEO_FAMILY, 1, 3, 1, 0x409)
    name.setName('Regular', 2, 3, 1, 0x409)
    name.setName(f'{PALEO_FAMILY} Regular; {version}', 3, 3, 1, 0x409)
    name.setName(f'{PALEO_FAMILY} Regular', 4, 3, 1, 0x409)
    name.setName('TamselPaleoHebrew-Regular', 6, 3, 1, 0x409)
    name.setName('Made from Noto Sans Phoenician: its letters drawn for the Hebrew code points.',
                 10, 3, 1, 0x409)
    font.save(target)


def css_ranges(text):
    """The code point ranges of a unicode-range descriptor."""
    ranges = []
    for part in text.split(','):
        first, _, last = part.strip().removeprefix('U+').partition('-')
        ranges.append((int(first, 16), int(last or first, 16)))
    return ranges


def text_face_parts():
    """Each Noto Sans file the style sheet names, with the code point ranges it serves. The
    page loads the part of a weight that holds Latin at once and the other part only for
    text that needs it, so the style sheet is where the parts are divided."""
    parts = {}
    for block in re.findall(r'@font-face\s*{([^}]*)}', STYLE_SHEET.read_text(encoding='utf-8')):
        family = re.search(r"font-family:\s*'([^']+)'", block)
        source = re.search(r"url\('/fonts/([^']+)'\)", block)
        ranges = re.search(r'unicode-range:\s*([^;]+);', block)
        if family and family.group(1) == 'Noto Sans' and source:
            if not ranges:
                sys.exit(f'fonts.py: {source.group(1)} has no unicode-range in {STYLE_SHEET}')
            parts[source.group(1)] = css_ranges(ranges.group(1))
    return parts


def make_text_faces(out, parts):
    """Divides each weight of Noto Sans into the parts the style sheet names: every code point
    of the weight must fall in one of its parts, so that no character is lost."""
    made = {}
    for weight in TEXT_WEIGHTS:
        source = NOTO / f'NotoSans-{weight}.ttf'
        own = {name: ranges for name, ranges in parts.items()
               if name.startswith(f'NotoSans-{weight}-')}
        if not own:
            sys.exit(f'fonts.py: the style sheet names no part of NotoSans-{weight}.ttf')
        codes = set(TTFont(source).getBestCmap())
        served = {code for ranges in own.values() for first, last in ranges
                  for code in range(first, last + 1)}
        lost = sorted(codes - served)
        if lost:
            sys.exit(f'fonts.py: no part of NotoSans-{weight}.ttf serves '
                     + ', '.join(f'U+{code:04X}' for code in lost[:20]))
        for name, ranges in own.items():
            make_subset(source, out / name, ranges)
            made[name] = (source.name, ranges)
    return made


def make_subset(source, target, blocks):
    font = TTFont(source, recalcTimestamp=False)
    options = subset.Options()
    options.name_IDs = ['*']
    options.name_languages = ['*']
    options.notdef_outline = True
    subsetter = subset.Subsetter(options)
    subsetter.populate(unicodes=[code for first, last in blocks for code in range(first, last + 1)])
    subsetter.subset(font)
    font.save(target)


def main():
    out = pathlib.Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    for face in FACES:
        (out / face).write_bytes((NOTO / face).read_bytes())
    text_parts = make_text_faces(out, text_face_parts())
    for source, (target, blocks) in SYMBOL_FACES.items():
        make_subset(NOTO / source, out / target, blocks)
    make_paleo(NOTO / 'NotoSansPhoenician-Regular.ttf', out / PALEO_FILE)

    license = ofl_text()
    (out / 'LICENSE').write_text(
        'Copyright 2010-2020 Google Inc. and Google LLC (the Noto fonts)\n\n' + license,
        encoding='utf-8')
    (out / PALEO_LICENSE).write_text(
        'Copyright 2015-2020 Google LLC (Noto Sans Phoenician, from which this font is made)\n'
        f'Changes: the Phoenician letters mapped onto the Hebrew letters, renamed {PALEO_FAMILY},\n'
        f'with Reserved Font Name "{PALEO_FAMILY}".\n\n' + license, encoding='utf-8')
    notices = ['The script fonts of Orvelle Tamsel, from Debian\'s fonts-noto-core package.',
               'Each is licensed under the SIL Open Font License 1.1 (see LICENSE).', '']
    symbol_files = [target for target, _ in SYMBOL_FACES.values()]
    for face in FACES + symbol_files:
        font = TTFont(out / face)
        notices.append(f'{face}: {name_of(font, 1)}, {name_of(font, 0)}')
    (out / 'NOTICES-script-fonts.txt').write_text('\n'.join(notices) + '\n', encoding='utf-8')

    rows = ['# Font sources', '',
            '| file | family | weight | version | origin | SHA-256 |', '|---|---|---|---|---|---|']
    subsets = dict(text_parts)
    subsets.update({target: (source, blocks) for source, (target, blocks) in SYMBOL_FACES.items()})
    for face in list(text_parts) + FACES + symbol_files + [PALEO_FILE]:
        font = TTFont(out / face)
        data = (out / face).read_bytes()
        if face == PALEO_FILE:
            origin = 'made from NotoSansPhoenician-Regular.ttf'
        elif face in subsets:
            source, blocks = subsets[face]
            kept = ', '.join(f'U+{first:04X}' + (f'-{last:04X}' if last != first else '')
                             for first, last in blocks)
            origin = f'Debian fonts-noto-core, {NOTO / source}, only {kept}'
        else:
            origin = f'Debian fonts-noto-core, {NOTO / face}'
        rows.append(f'| {face} | {name_of(font, 16) or name_of(font, 1)} | '
                    f'{font["OS/2"].usWeightClass} | {name_of(font, 5).split(";")[0]} | {origin} | '
                    f'{hashlib.sha256(data).hexdigest()} |')
    (out / 'SOURCES.md').write_text('\n'.join(rows) + '\n', encoding='utf-8')


if __name__ == '__main__':
    main()
