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

Result<void> ParagraphLayout::lay_out_piece(std::string_view piece, ParagraphStyle const& style,
                                            double width, std::vector<LaidLine>& lines) {
    auto& it = *m_iterators;
    auto const& faces = *m_faces;
    double const size = style.size;
    auto const n = static_cast<std::uint32_t>(piece.size());
    auto cap_ascent = [&](int font) {
        auto const& face = faces[font];
        return face.cap_height() * size / face.units_per_em();
    };
    if (n == 0) {
        lines.push_back({cap_ascent(style.fonts.front()), 0, {}});
        return {};
    }

    // UTF-16 for ICU, with the byte offset of every code unit.
    it.utf16.clear();
    it.byte_of_unit.clear();
    bool ascii = true;
    for (std::uint32_t offset = 0; offset < n;) {
        auto decoded = decode_utf8(piece, offset);
        char32_t character = decoded ? decoded->code_point : U'\uFFFD';
        auto length = static_cast<std::uint32_t>(decoded ? decoded->length : 1);
        if (character < 0x80) {
            it.utf16.push_back(static_cast<UChar>(character));
            it.byte_of_unit.push_back(offset);
        } else {
            ascii = false;
            if (character > 0xFFFF) {
                it.utf16.push_back(U16_LEAD(character));
                it.byte_of_unit.push_back(offset);
                it.utf16.push_back(U16_TRAIL(character));
            } else {
                it.utf16.push_back(static_cast<UChar>(character));
            }
            it.byte_of_unit.push_back(offset);
        }
        offset += length;
    }
    auto const units = static_cast<int32_t>(it.utf16.size());
    it.byte_of_unit.push_back(n);

    // Embedding levels by the bidirectional algorithm, per byte.
    std::vector<std::uint8_t> level_at(n, 0);
    if (!ascii || style.right_to_left) {
        UErrorCode status = U_ZERO_ERROR;
        ubidi_setPara(it.bidi, it.utf16.data(), units, style.right_to_left ? 1 : 0, nullptr,
                      &status);
        UBiDiLevel const* levels = U_SUCCESS(status) ? ubidi_getLevels(it.bidi, &status) : nullptr;
        if (U_FAILURE(status) || !levels)
            return failure(std::string("cannot order the text by direction: ") +
                           u_errorName(status));
        for (int32_t unit = 0; unit < units; ++unit) {
            for (auto byte = it.byte_of_unit[unit]; byte < it.byte_of_unit[unit + 1]; ++byte)
                level_at[byte] = levels[unit];
        }
    }

    // The font of every character cluster: the first of the list that has all its characters.
    auto covering_font = [&](auto const& characters) {
        for (int font : style.fonts) {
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
        return style.fonts.front();
    };
    if (it.ascii_fonts_for != style.fonts) {
        for (char32_t character = 0; character < 128; ++character)
            it.ascii_font[character] =
                static_cast<std::int8_t>(covering_font(std::array<char32_t, 1>{character}));
        it.ascii_fonts_for = style.fonts;
    }
    std::vector<std::int8_t> font_at(n, 0);
    if (ascii) {
        for (std::uint32_t byte = 0; byte < n; ++byte)
            font_at[byte] = it.ascii_font[static_cast<unsigned char>(piece[byte])];
    } else {
        UErrorCode status = U_ZERO_ERROR;
        ubrk_setText(it.characters, it.utf16.data(), units, &status);
        if (U_FAILURE(status))
            return failure(std::string("cannot find the character clusters: ") +
                           u_errorName(status));
        std::vector<char32_t> cluster;
        int32_t from = ubrk_first(it.characters);
        for (int32_t to = ubrk_next(it.characters); to != UBRK_DONE;
             from = to, to = ubrk_next(it.characters)) {
            cluster.clear();
            for (int32_t unit = from; unit < to;) {
                UChar32 character;
                U16_NEXT(it.utf16.data(), unit, to, character);
                cluster.push_back(static_cast<char32_t>(character));
            }
            auto font = static_cast<std::int8_t>(cluster.size() == 1 && cluster[0] < 128
                                                     ? it.ascii_font[cluster[0]]
                                                     : covering_font(cluster));
            for (auto byte = it.byte_of_unit[from]; byte < it.byte_of_unit[to]; ++byte)
                font_at[byte] = font;
        }
    }

    // Runs of one level and one font, shaped each on its own.
    std::vector<Run> runs;
    for (std::uint32_t byte = 0; byte < n; ++byte) {
        if (runs.empty() || runs.back().level != level_at[byte] ||
            runs.back().font != font_at[byte])
            runs.push_back({byte, byte, level_at[byte], font_at[byte]});
        runs.back().end = byte + 1;
    }
    std::string shaping_text;
    std::string_view shaping = piece;
    if (piece.find('\t') != std::string_view::npos) {
        shaping_text = std::string(piece);
        std::replace(shaping_text.begin(), shaping_text.end(), '\t', ' ');
        shaping = shaping_text;
    }
    std::vector<ShapedGlyph> glyphs;
    glyphs.reserve(n);
    for (auto& run : runs) {
        auto const& face = faces[run.font];
        double const unit = 1.0 / face.units_per_em();
        hb_buffer_clear_contents(it.buffer);
        hb_buffer_add_utf8(it.buffer, shaping.data(), static_cast<int>(n), run.start,
                           static_cast<int>(run.end - run.start));
        hb_buffer_set_direction(it.buffer, run.level % 2 ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
        hb_buffer_guess_segment_properties(it.buffer);
        hb_shape(face.hb_font(), it.buffer, nullptr, 0);
        unsigned count = 0;
        auto const* infos = hb_buffer_get_glyph_infos(it.buffer, &count);
        auto const* positions = hb_buffer_get_glyph_positions(it.buffer, &count);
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

    // Widths between any two byte offsets, and where clusters start.
    std::vector<double> prefix(n + 1, 0);
    std::vector<std::uint8_t> cluster_start(n + 1, 0);
    for (auto const& glyph : glyphs) {
        prefix[glyph.cluster + 1] += glyph.x_advance * size;
        cluster_start[glyph.cluster] = 1;
    }
    for (std::uint32_t byte = 0; byte < n; ++byte)
        prefix[byte + 1] += prefix[byte];
    cluster_start[n] = 1;

    auto trimmed = [&](std::uint32_t start, std::uint32_t end) {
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
    };

    auto emit = [&](std::uint32_t start, std::uint32_t end) {
        LaidLine line;
        std::vector<Slice> slices;
        std::vector<UBiDiLevel> levels;
        for (std::size_t index = 0; index < runs.size(); ++index) {
            auto from = std::max(runs[index].start, start), to = std::min(runs[index].end, end);
            if (from < to) {
                slices.push_back({index, from, to});
                levels.push_back(runs[index].level);
            }
        }
        if (slices.empty()) {
            line.ascent = cap_ascent(style.fonts.front());
            lines.push_back(std::move(line));
            return;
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
            auto const& run = runs[slice.run];
            TextItem item;
            item.font = run.font;
            item.size = size;
            item.text = std::string(piece.substr(slice.start, slice.end - slice.start));
            // The shaper keeps clusters monotonic (rising left to right, falling right to
            // left), so the slice's glyphs are one stretch of the run's.
            auto const run_begin = glyphs.begin() + static_cast<std::ptrdiff_t>(run.glyph_begin);
            auto const run_end = glyphs.begin() + static_cast<std::ptrdiff_t>(run.glyph_end);
            auto first = run_begin, last = run_end;
            if (run.level % 2 == 0) {
                first = std::partition_point(run_begin, run_end, [&](ShapedGlyph const& g) {
                    return g.cluster < slice.start;
                });
                last = std::partition_point(
                    first, run_end, [&](ShapedGlyph const& g) { return g.cluster < slice.end; });
            } else {
                first = std::partition_point(run_begin, run_end, [&](ShapedGlyph const& g) {
                    return g.cluster >= slice.end;
                });
                last = std::partition_point(
                    first, run_end, [&](ShapedGlyph const& g) { return g.cluster >= slice.start; });
            }
            clusters.clear();
            for (auto glyph = first; glyph != last; ++glyph)
                clusters.push_back(glyph->cluster);
            std::sort(clusters.begin(), clusters.end());
            clusters.erase(std::unique(clusters.begin(), clusters.end()), clusters.end());
            double advance = 0;
            item.glyphs.reserve(clusters.size());
            for (auto glyph = first; glyph != last; ++glyph) {
                auto const& shaped = *glyph;
                auto next = std::upper_bound(clusters.begin(), clusters.end(), shaped.cluster);
                std::uint32_t cluster_end = next == clusters.end() ? slice.end : *next;
                item.glyphs.push_back({shaped.id, shaped.x_advance, shaped.x_offset,
                                       shaped.y_advance, shaped.y_offset,
                                       shaped.cluster - slice.start, cluster_end - slice.start,
                                       style.span});
                advance += shaped.x_advance;
            }
            line.ascent = std::max(line.ascent, cap_ascent(run.font));
            line.items.push_back({{x, 0}, std::move(item)});
            x += advance * size;
        }
        line.width = x;
        if (style.right_to_left) {
            for (auto& item : line.items)
                item.position.x += width - x;
        }
        lines.push_back(std::move(line));
    };

    // Greedy filling at the break opportunities; white space at a line's end hangs.
    UErrorCode status = U_ZERO_ERROR;
    ubrk_setText(it.lines, it.utf16.data(), units, &status);
    if (U_FAILURE(status))
        return failure(std::string("cannot find the line breaks: ") + u_errorName(status));
    std::uint32_t line_start = 0, line_end = 0;
    bool line_has_text = false;
    std::uint32_t segment_start = 0;
    for (int32_t unit = ubrk_following(it.lines, 0); unit != UBRK_DONE;
         unit = ubrk_next(it.lines)) {
        std::uint32_t segment_end = it.byte_of_unit[static_cast<std::size_t>(unit)];
        std::uint32_t segment_text_end = trimmed(segment_start, segment_end);
        if (line_has_text && prefix[segment_text_end] - prefix[line_start] > width) {
            emit(line_start, line_end);
            line_start = segment_start;
            line_has_text = false;
        }
        if (!line_has_text && prefix[segment_text_end] - prefix[line_start] > width) {
            // A word wider than the line: cut it between clusters.
            std::uint32_t previous = line_start;
            for (std::uint32_t byte = line_start + 1; byte <= segment_text_end; ++byte) {
                if (!cluster_start[byte] && byte != segment_text_end)
                    continue;
                if (prefix[byte] - prefix[line_start] > width && previous > line_start) {
                    emit(line_start, previous);
                    line_start = previous;
                }
                previous = byte;
            }
        }
        line_end = segment_text_end;
        line_has_text = true;
        segment_start = segment_end;
    }
    emit(line_start, line_has_text ? line_end : line_start);
    return {};
}

}  // namespace tamsel::output
