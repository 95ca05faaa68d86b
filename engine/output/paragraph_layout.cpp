#include "engine/output/paragraph_layout.h"

#include <unicode/ubidi.h>
#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <array>

#include <hb.h>

#include "base/text.h"

namespace tamsel::output {

namespace {

struct ShapedGlyph {
    std::uint16_t id;
    float x_advance, x_offset, y_advance, y_offset;  // em
    std::uint32_t cluster;                           // byte offset in the piece
};

struct Run {
    std::uint32_t start, end;  // bytes of the piece
    std::uint8_t level;
    int font;
    std::size_t glyph_begin = 0, glyph_end = 0;
};

struct Slice {
    std::size_t run;
    std::uint32_t start, end;
};

// Glyph-less characters the fallback need not find in a font: joiners and other format
// controls are consumed by the shaper.
bool needs_glyph(char32_t character) {
    return !u_hasBinaryProperty(static_cast<UChar32>(character),
                                UCHAR_DEFAULT_IGNORABLE_CODE_POINT);
}

// Tabs are drawn as spaces: none of the output fonts has a glyph for them.
char32_t shaped_character(char32_t character) {
    return character == '\t' ? U' ' : character;
}

// The piece in UTF-16 for ICU, with the byte offset of every code unit and, after the last,
// the piece's length. The vectors are the layout's own, reused from piece to piece.
struct Utf16Piece {
    std::string_view text;
    std::vector<UChar> const& units;
    std::vector<std::uint32_t> const& byte_of_unit;
    bool ascii;

    std::uint32_t bytes() const { return static_cast<std::uint32_t>(text.size()); }
    int32_t length() const { return static_cast<int32_t>(units.size()); }
};

// Fills `units` and `byte_of_unit` for the piece; true when it is all ASCII. Invalid UTF-8
// reads as U+FFFD, one byte at a time.
bool encode_utf16(std::string_view piece, std::vector<UChar>& units,
                  std::vector<std::uint32_t>& byte_of_unit) {
    auto const n = static_cast<std::uint32_t>(piece.size());
    units.clear();
    byte_of_unit.clear();
    bool ascii = true;
    for (std::uint32_t offset = 0; offset < n;) {
        auto decoded = decode_utf8(piece, offset);
        char32_t character = decoded ? decoded->code_point : U'\uFFFD';
        auto length = static_cast<std::uint32_t>(decoded ? decoded->length : 1);
        if (character < 0x80) {
            units.push_back(static_cast<UChar>(character));
            byte_of_unit.push_back(offset);
        } else {
            ascii = false;
            if (character > 0xFFFF) {
                units.push_back(U16_LEAD(character));
                byte_of_unit.push_back(offset);
                units.push_back(U16_TRAIL(character));
            } else {
                units.push_back(static_cast<UChar>(character));
            }
            byte_of_unit.push_back(offset);
        }
        offset += length;
    }
    byte_of_unit.push_back(n);
    return ascii;
}

// Embedding levels by the bidirectional algorithm, per byte; all 0 for left-to-right ASCII.
Result<std::vector<std::uint8_t>> embedding_levels(UBiDi* bidi, Utf16Piece const& piece,
                                                   bool right_to_left) {
    std::vector<std::uint8_t> level_at(piece.bytes(), 0);
    if (piece.ascii && !right_to_left)
        return level_at;
    UErrorCode status = U_ZERO_ERROR;
    ubidi_setPara(bidi, piece.units.data(), piece.length(), right_to_left ? 1 : 0, nullptr,
                  &status);
    UBiDiLevel const* levels = U_SUCCESS(status) ? ubidi_getLevels(bidi, &status) : nullptr;
    if (U_FAILURE(status) || !levels)
        return failure(std::string("cannot order the text by direction: ") + u_errorName(status));
    for (int32_t unit = 0; unit < piece.length(); ++unit) {
        for (auto byte = piece.byte_of_unit[unit]; byte < piece.byte_of_unit[unit + 1]; ++byte)
            level_at[byte] = levels[unit];
    }
    return level_at;
}

// The fallback list of a paragraph: a cluster takes the first font that has all its
// characters, else the first of the list. ASCII characters are looked up in a table made
// once for the list.
struct FontFallback {
    OutputFaces const& faces;
    std::vector<int> const& fonts;
    std::array<std::int8_t, 128> const& ascii_font;

    template <typename Characters>
    int covering(Characters const& characters) const {
        for (int font : fonts) {
            bool covered = true;
            for (char32_t character : characters) {
                if (needs_glyph(character) &&
                    !faces[font].nominal_glyph(shaped_character(character))) {
                    covered = false;
                    break;
                }
            }
            if (covered)
                return font;
        }
        return fonts.front();
    }
};

// The font of every byte, by character cluster.
Result<std::vector<std::int8_t>> cluster_fonts(UBreakIterator* characters, Utf16Piece const& piece,
                                               FontFallback const& fallback) {
    std::vector<std::int8_t> font_at(piece.bytes(), 0);
    if (piece.ascii) {
        for (std::uint32_t byte = 0; byte < piece.bytes(); ++byte)
            font_at[byte] = fallback.ascii_font[static_cast<unsigned char>(piece.text[byte])];
        return font_at;
    }
    UErrorCode status = U_ZERO_ERROR;
    ubrk_setText(characters, piece.units.data(), piece.length(), &status);
    if (U_FAILURE(status))
        return failure(std::string("cannot find the character clusters: ") + u_errorName(status));
    std::vector<char32_t> cluster;
    int32_t from = ubrk_first(characters);
    for (int32_t to = ubrk_next(characters); to != UBRK_DONE;
         from = to, to = ubrk_next(characters)) {
        cluster.clear();
        for (int32_t unit = from; unit < to;) {
            UChar32 character;
            U16_NEXT(piece.units.data(), unit, to, character);
            cluster.push_back(static_cast<char32_t>(character));
        }
        auto font = static_cast<std::int8_t>(cluster.size() == 1 && cluster[0] < 128
                                                 ? fallback.ascii_font[cluster[0]]
                                                 : fallback.covering(cluster));
        for (auto byte = piece.byte_of_unit[from]; byte < piece.byte_of_unit[to]; ++byte)
            font_at[byte] = font;
    }
    return font_at;
}

// Runs of one level and one font, in logical order.
std::vector<Run> split_runs(std::vector<std::uint8_t> const& level_at,
                            std::vector<std::int8_t> const& font_at) {
    std::vector<Run> runs;
    for (std::uint32_t byte = 0; byte < level_at.size(); ++byte) {
        if (runs.empty() || runs.back().level != level_at[byte] ||
            runs.back().font != font_at[byte])
            runs.push_back({byte, byte, level_at[byte], font_at[byte]});
        runs.back().end = byte + 1;
    }
    return runs;
}

// Shapes each run on its own, with the whole piece as context, and records the stretch of
// glyphs that is each run's.
std::vector<ShapedGlyph> shape_runs(hb_buffer_t* buffer, OutputFaces const& faces,
                                    std::string_view piece, std::vector<Run>& runs) {
    std::string shaping_text;
    std::string_view shaping = piece;
    if (piece.find('\t') != std::string_view::npos) {
        shaping_text = std::string(piece);
        std::replace(shaping_text.begin(), shaping_text.end(), '\t', ' ');
        shaping = shaping_text;
    }
    std::vector<ShapedGlyph> glyphs;
    glyphs.reserve(piece.size());
    for (auto& run : runs) {
        auto const& face = faces[run.font];
        double const unit = 1.0 / face.units_per_em();
        hb_buffer_clear_contents(buffer);
        hb_buffer_add_utf8(buffer, shaping.data(), static_cast<int>(piece.size()), run.start,
                           static_cast<int>(run.end - run.start));
        hb_buffer_set_direction(buffer, run.level % 2 ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
        hb_buffer_guess_segment_properties(buffer);
        hb_shape(face.hb_font(), buffer, nullptr, 0);
        unsigned count = 0;
        auto const* infos = hb_buffer_get_glyph_infos(buffer, &count);
        auto const* positions = hb_buffer_get_glyph_positions(buffer, &count);
        run.glyph_begin = glyphs.size();
        for (unsigned index = 0; index < count; ++index) {
            glyphs.push_back({static_cast<std::uint16_t>(infos[index].codepoint),
                              static_cast<float>(positions[index].x_advance * unit),
                              static_cast<float>(positions[index].x_offset * unit),
                              static_cast<float>(positions[index].y_advance * unit),
                              static_cast<float>(positions[index].y_offset * unit),
                              infos[index].cluster});
        }
        run.glyph_end = glyphs.size();
    }
    return glyphs;
}

// Widths between any two byte offsets (`prefix[b]` is the advance of the bytes before b),
// and where clusters start (the end counts as one).
struct PieceWidths {
    std::vector<double> prefix;
    std::vector<std::uint8_t> cluster_start;

    double between(std::uint32_t start, std::uint32_t end) const {
        return prefix[end] - prefix[start];
    }
};

PieceWidths measure(std::vector<ShapedGlyph> const& glyphs, std::uint32_t bytes, double size) {
    PieceWidths widths{std::vector<double>(bytes + 1, 0), std::vector<std::uint8_t>(bytes + 1, 0)};
    for (auto const& glyph : glyphs) {
        widths.prefix[glyph.cluster + 1] += glyph.x_advance * size;
        widths.cluster_start[glyph.cluster] = 1;
    }
    for (std::uint32_t byte = 0; byte < bytes; ++byte)
        widths.prefix[byte + 1] += widths.prefix[byte];
    widths.cluster_start[bytes] = 1;
    return widths;
}

// The end of the text from `start` to `end` without white space at its end.
std::uint32_t trimmed(std::string_view piece, std::uint32_t start, std::uint32_t end) {
    while (end > start) {
        std::uint32_t previous = end - 1;
        while (previous > start && (static_cast<unsigned char>(piece[previous]) & 0xC0) == 0x80)
            --previous;
        auto decoded = decode_utf8(piece, previous);
        if (!decoded || !is_white_space(decoded->code_point))
            break;
        end = previous;
    }
    return end;
}

// The shaped piece, from which lines are set.
struct ShapedPiece {
    std::string_view text;
    std::vector<Run> const& runs;
    std::vector<ShapedGlyph> const& glyphs;
    ParagraphStyle const& style;
    OutputFaces const& faces;

    // From the top of a line to its baseline in `font`: the font's cap height.
    double cap_ascent(int font) const {
        auto const& face = faces[font];
        return face.cap_height() * style.size / face.units_per_em();
    }
};

// The glyphs of a run that belong to the bytes from `start` to `end`. The shaper keeps
// clusters monotonic (rising left to right, falling right to left), so they are one stretch
// of the run's.
std::pair<std::vector<ShapedGlyph>::const_iterator, std::vector<ShapedGlyph>::const_iterator>
slice_glyphs(ShapedPiece const& shaped, Run const& run, std::uint32_t start, std::uint32_t end) {
    auto const run_begin = shaped.glyphs.begin() + static_cast<std::ptrdiff_t>(run.glyph_begin);
    auto const run_end = shaped.glyphs.begin() + static_cast<std::ptrdiff_t>(run.glyph_end);
    if (run.level % 2 == 0) {
        auto first = std::partition_point(run_begin, run_end,
                                          [&](ShapedGlyph const& g) { return g.cluster < start; });
        auto last = std::partition_point(first, run_end,
                                         [&](ShapedGlyph const& g) { return g.cluster < end; });
        return {first, last};
    }
    auto first = std::partition_point(run_begin, run_end,
                                      [&](ShapedGlyph const& g) { return g.cluster >= end; });
    auto last = std::partition_point(first, run_end,
                                     [&](ShapedGlyph const& g) { return g.cluster >= start; });
    return {first, last};
}

// One line of the bytes from `start` to `end`: its slices of the runs in visual order,
// placed from the left, and moved to the right end of `width` for a right-to-left paragraph.
LaidLine set_line(ShapedPiece const& shaped, std::uint32_t start, std::uint32_t end, double width) {
    auto const& style = shaped.style;
    LaidLine line;
    std::vector<Slice> slices;
    std::vector<UBiDiLevel> levels;
    for (std::size_t index = 0; index < shaped.runs.size(); ++index) {
        auto from = std::max(shaped.runs[index].start, start);
        auto to = std::min(shaped.runs[index].end, end);
        if (from < to) {
            slices.push_back({index, from, to});
            levels.push_back(shaped.runs[index].level);
        }
    }
    if (slices.empty()) {
        line.ascent = shaped.cap_ascent(style.fonts.front());
        return line;
    }
    std::vector<int32_t> visual(slices.size());
    for (std::size_t index = 0; index < visual.size(); ++index)
        visual[index] = static_cast<int32_t>(index);
    if (std::any_of(levels.begin(), levels.end(), [](UBiDiLevel level) { return level != 0; }))
        ubidi_reorderVisual(levels.data(), static_cast<int32_t>(levels.size()), visual.data());
    double x = 0;
    std::vector<std::uint32_t> clusters;
    for (auto logical : visual) {
        auto const& slice = slices[static_cast<std::size_t>(logical)];
        auto const& run = shaped.runs[slice.run];
        TextItem item;
        item.font = run.font;
        item.size = style.size;
        item.text = std::string(shaped.text.substr(slice.start, slice.end - slice.start));
        auto const [first, last] = slice_glyphs(shaped, run, slice.start, slice.end);
        clusters.clear();
        for (auto glyph = first; glyph != last; ++glyph)
            clusters.push_back(glyph->cluster);
        std::sort(clusters.begin(), clusters.end());
        clusters.erase(std::unique(clusters.begin(), clusters.end()), clusters.end());
        double advance = 0;
        item.glyphs.reserve(clusters.size());
        for (auto glyph = first; glyph != last; ++glyph) {
            auto const& glyph_shape = *glyph;
            auto next = std::upper_bound(clusters.begin(), clusters.end(), glyph_shape.cluster);
            std::uint32_t cluster_end = next == clusters.end() ? slice.end : *next;
            item.glyphs.push_back({glyph_shape.id, glyph_shape.x_advance, glyph_shape.x_offset,
                                   glyph_shape.y_advance, glyph_shape.y_offset,
                                   glyph_shape.cluster - slice.start, cluster_end - slice.start,
                                   style.span});
            advance += glyph_shape.x_advance;
        }
        line.ascent = std::max(line.ascent, shaped.cap_ascent(run.font));
        line.items.push_back({{x, 0}, std::move(item)});
        x += advance * style.size;
    }
    line.width = x;
    if (style.right_to_left) {
        for (auto& item : line.items)
            item.position.x += width - x;
    }
    return line;
}

// The lines of the piece as byte ranges, by greedy filling at the break opportunities: white
// space at a line's end hangs, and a word wider than the line is cut between clusters.
struct LineRange {
    std::uint32_t start, end;
};

Result<std::vector<LineRange>> break_lines(UBreakIterator* breaks, Utf16Piece const& piece,
                                           PieceWidths const& widths, double width) {
    UErrorCode status = U_ZERO_ERROR;
    ubrk_setText(breaks, piece.units.data(), piece.length(), &status);
    if (U_FAILURE(status))
        return failure(std::string("cannot find the line breaks: ") + u_errorName(status));
    std::vector<LineRange> ranges;
    std::uint32_t line_start = 0, line_end = 0;
    bool line_has_text = false;
    std::uint32_t segment_start = 0;
    for (int32_t unit = ubrk_following(breaks, 0); unit != UBRK_DONE; unit = ubrk_next(breaks)) {
        std::uint32_t segment_end = piece.byte_of_unit[static_cast<std::size_t>(unit)];
        std::uint32_t segment_text_end = trimmed(piece.text, segment_start, segment_end);
        if (line_has_text && widths.between(line_start, segment_text_end) > width) {
            ranges.push_back({line_start, line_end});
            line_start = segment_start;
            line_has_text = false;
        }
        if (!line_has_text && widths.between(line_start, segment_text_end) > width) {
            std::uint32_t previous = line_start;
            for (std::uint32_t byte = line_start + 1; byte <= segment_text_end; ++byte) {
                if (!widths.cluster_start[byte] && byte != segment_text_end)
                    continue;
                if (widths.between(line_start, byte) > width && previous > line_start) {
                    ranges.push_back({line_start, previous});
                    line_start = previous;
                }
                previous = byte;
            }
        }
        line_end = segment_text_end;
        line_has_text = true;
        segment_start = segment_end;
    }
    ranges.push_back({line_start, line_has_text ? line_end : line_start});
    return ranges;
}

}  // namespace

struct ParagraphLayout::Iterators {
    UBreakIterator* lines = nullptr;
    UBreakIterator* characters = nullptr;
    UBiDi* bidi = nullptr;
    hb_buffer_t* buffer = nullptr;
    std::vector<UChar> utf16;
    std::vector<std::uint32_t> byte_of_unit;
    std::vector<int> ascii_fonts_for;  // the fallback list the ASCII table was made for
    std::array<std::int8_t, 128> ascii_font{};

    ~Iterators() {
        if (lines)
            ubrk_close(lines);
        if (characters)
            ubrk_close(characters);
        if (bidi)
            ubidi_close(bidi);
        if (buffer)
            hb_buffer_destroy(buffer);
    }
};

ParagraphLayout::ParagraphLayout(OutputFaces const& faces)
    : m_faces(&faces), m_iterators(std::make_unique<Iterators>()) {}

ParagraphLayout::~ParagraphLayout() = default;
ParagraphLayout::ParagraphLayout(ParagraphLayout&&) noexcept = default;

Result<ParagraphLayout> ParagraphLayout::create(OutputFaces const& faces) {
    ParagraphLayout layout(faces);
    auto& it = *layout.m_iterators;
    UErrorCode status = U_ZERO_ERROR;
    it.lines = ubrk_open(UBRK_LINE, "en", nullptr, 0, &status);
    if (U_SUCCESS(status))
        it.characters = ubrk_open(UBRK_CHARACTER, "en", nullptr, 0, &status);
    if (U_SUCCESS(status))
        it.bidi = ubidi_open();
    if (U_FAILURE(status) || !it.bidi)
        return failure(std::string("cannot open the Unicode text iterators: ") +
                       u_errorName(status));
    it.buffer = hb_buffer_create();
    if (!hb_buffer_allocation_successful(it.buffer))
        return failure("cannot create a shaping buffer");
    return layout;
}

Result<std::vector<LaidLine>> ParagraphLayout::lay_out(std::string_view text,
                                                       ParagraphStyle const& style, double width) {
    std::vector<LaidLine> lines;
    if (style.fonts.empty())
        return failure("no font to set the text in");
    std::size_t start = 0;
    while (start < text.size()) {
        auto stop = text.find_first_of("\r\n", start);
        TRY(lay_out_piece(text.substr(start, stop == std::string_view::npos ? stop : stop - start),
                          style, width, lines));
        if (stop == std::string_view::npos)
            break;
        start = stop + (text.substr(stop, 2) == "\r\n" ? 2 : 1);
    }
    return lines;
}

// One piece, a line of the text without its line ends, phase by phase: UTF-16 for ICU, the
// embedding levels, a font for every cluster, runs of one level and font, their glyphs, the
// widths, and the lines at the break opportunities, each set in visual order.
Result<void> ParagraphLayout::lay_out_piece(std::string_view piece, ParagraphStyle const& style,
                                            double width, std::vector<LaidLine>& lines) {
    auto& it = *m_iterators;
    auto const& faces = *m_faces;
    if (piece.empty()) {
        auto const& face = faces[style.fonts.front()];
        lines.push_back({face.cap_height() * style.size / face.units_per_em(), 0, {}});
        return {};
    }
    bool const ascii = encode_utf16(piece, it.utf16, it.byte_of_unit);
    Utf16Piece const units{piece, it.utf16, it.byte_of_unit, ascii};
    auto const level_at = TRY(embedding_levels(it.bidi, units, style.right_to_left));

    FontFallback const fallback{faces, style.fonts, it.ascii_font};
    if (it.ascii_fonts_for != style.fonts) {
        for (char32_t character = 0; character < 128; ++character)
            it.ascii_font[character] =
                static_cast<std::int8_t>(fallback.covering(std::array<char32_t, 1>{character}));
        it.ascii_fonts_for = style.fonts;
    }
    auto const font_at = TRY(cluster_fonts(it.characters, units, fallback));

    auto runs = split_runs(level_at, font_at);
    auto const glyphs = shape_runs(it.buffer, faces, piece, runs);
    auto const widths = measure(glyphs, units.bytes(), style.size);
    ShapedPiece const shaped{piece, runs, glyphs, style, faces};
    for (auto const& range : TRY(break_lines(it.lines, units, widths, width)))
        lines.push_back(set_line(shaped, range.start, range.end, width));
    return {};
}

}  // namespace tamsel::output
