/*
 * Turns laid-out pages into the bytes of one PDF in two passes. The first runs a ContentWriter
 * over each page, which yields its drawing operators and fills the font uses and the transparency
 * table that the pages share. The second numbers the objects and writes resources, fonts,
 * transparencies and pages through ObjectWriter, which notes byte offsets for the closing
 * cross-reference table. The order matters: subsets, widths and text maps are made from the
 * recorded uses, so they are complete only once the last page is drawn.
 */
#include "engine/output/pdf_writer.h"

#include <zlib.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <optional>
#include <unordered_map>

#include <hb-subset.h>
#include <hb.h>

#include "base/text.h"

namespace tamsel::output {

namespace {

// Deflate level of the streams: the fastest level keeps a 4 MB document inside its time
// budget and costs little in size on text drawing.
constexpr int deflate_level = 1;

// Writes a number as PDF syntax allows it, without an exponent and with at most three decimals:
// 12.5 gives "12.5" and 100 gives "100". A value that is not finite, or too long for the buffer,
// becomes 0, so the operator still gets its operand.
void append_number(std::string& out, double value) {
    if (!std::isfinite(value))
        value = 0;
    char buffer[64];
    auto [end, code] =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 3);
    if (code != std::errc()) {
        out += '0';
        return;
    }
    // The fixed format puts a point before the three decimals, so trimming zeros stops there at
    // the latest and cannot eat those of the whole part: "100.000" becomes "100." and then "100".
    char* last = end;
    while (last > buffer && last[-1] == '0')
        --last;
    if (last > buffer && last[-1] == '.')
        --last;
    std::string_view text(buffer, static_cast<std::size_t>(last - buffer));
    // A tiny negative value such as -0.0001 rounds to "-0.000" and is trimmed to "-0".
    if (text == "-0" || text.empty())
        text = "0";
    out += text;
}

// Writes the low 16 bits as four digits, highest first. The fixed length matters because two-byte
// glyph codes and UTF-16 units follow each other with no separator.
void append_hex4(std::string& out, unsigned value) {
    for (int shift = 12; shift >= 0; shift -= 4)
        out += hex_digit(value >> shift, HexCase::Upper);
}

Result<std::string> deflate(std::string_view data) {
    // compressBound gives the worst case, so the output buffer is large enough even for data that
    // does not shrink. compress2 then replaces size with the length it really used, and the string
    // is cut to that.
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::string out(size, '\0');
    int status = compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                           reinterpret_cast<Bytef const*>(data.data()),
                           static_cast<uLong>(data.size()), deflate_level);
    if (status != Z_OK)
        return failure("cannot compress a stream (zlib error " + std::to_string(status) + ")");
    out.resize(size);
    return out;
}

// Gives the text as UTF-16BE in hex, for ActualText and the ToUnicode map. A byte that does not
// decode becomes U+FFFD and the scan moves on by one byte, so the loop advances on bad input too.
std::string utf16_hex(std::string_view text) {
    std::string out;
    for (std::size_t offset = 0; offset < text.size();) {
        auto decoded = decode_utf8(text, offset);
        char32_t character = decoded ? decoded->code_point : U'\uFFFD';
        offset += decoded ? decoded->length : 1;
        // Characters above the 16-bit range need a surrogate pair: U+1F600 leaves 0xF600 after the
        // subtraction, which gives D83D and DE00.
        if (character > 0xFFFF) {
            character -= 0x10000;
            append_hex4(out, 0xD800 + (character >> 10));
            append_hex4(out, 0xDC00 + (character & 0x3FF));
        } else {
            append_hex4(out, character);
        }
    }
    return out;
}

// What the pages use of one font.
struct FontUse {
    std::vector<bool> glyphs;                             // by glyph id
    std::unordered_map<std::uint16_t, std::string> text;  // first cluster text of each glyph
    std::vector<double> widths;                           // PDF glyph widths, 1000 per em
    bool used = false;
};

// Writes the drawing operators of one page. The font uses and the transparency table are held by
// reference and outlive the writer, so glyphs and alpha values met on earlier pages keep their
// entries. The page height turns the model's downward y into PDF's upward y.
class ContentWriter {
  public:
    ContentWriter(OutputFaces const& faces, std::vector<FontUse>& uses,
                  std::map<double, int>& alphas, double page_height)
        : m_faces(faces), m_uses(uses), m_alphas(alphas), m_height(page_height) {}

    // Walks the items in their order, so later ones paint over earlier ones. Groups recurse with
    // the summed offset as their origin, which makes each position absolute before it is written
    // and needs no transformation operator.
    void frame(Frame const& frame, Point origin) {
        for (auto const& positioned : frame.items) {
            Point const at{origin.x + positioned.position.x, origin.y + positioned.position.y};
            if (auto const* group = std::get_if<GroupItem>(&positioned.item))
                this->frame(group->frame, at);
            else if (auto const* text = std::get_if<TextItem>(&positioned.item))
                this->text(*text, at);
            else
                shape(std::get<ShapeItem>(positioned.item), at);
        }
    }

    std::string take() && { return std::move(m_out); }

  private:
    // Sets the fill colour and returns whether it opened a saved graphics state; on true the
    // caller must write the matching Q. Paint equal to black_paint needs neither, as a PDF page
    // starts with black as its fill colour, and the q and Q around other paints keep it so.
    bool begin_paint(Paint const& paint) {
        if (paint == black_paint)
            return false;
        m_out += "q\n";
        if (paint.alpha < 1) {
            // A new alpha takes the table's size as its index, while a known one keeps the index
            // it has. The indexes therefore run from 0 without gaps, which write_pdf_pages relies
            // on when it fills its list by index.
            auto [found, inserted] = m_alphas.emplace(std::clamp(paint.alpha, 0.0, 1.0),
                                                      static_cast<int>(m_alphas.size()));
            m_out += "/GA";
            m_out += std::to_string(found->second);
            m_out += " gs\n";
        }
        append_number(m_out, paint.red);
        m_out += ' ';
        append_number(m_out, paint.green);
        m_out += ' ';
        append_number(m_out, paint.blue);
        m_out += " rg\n";
        return true;
    }

    // Draws one run of glyphs as TJ arrays, correcting the position only where the layout departs
    // from the font's own widths. The q of begin_paint comes before BT and its Q after ET, because
    // PDF does not allow them inside a text object.
    void text(TextItem const& item, Point at) {
        if (item.glyphs.empty())
            return;
        auto& use = m_uses[static_cast<std::size_t>(item.font)];
        auto const& face = m_faces[item.font];
        // The first text in a font sizes its tables by glyph id; record and the width lookups
        // index them without a further check.
        if (!use.used) {
            use.used = true;
            use.glyphs.assign(face.glyph_count(), false);
            use.widths.assign(face.glyph_count(), 0);
            // Widths are rounded to the three decimals that append_number writes, so the positions
            // tracked here match those a reader computes from the width array. An advance of 1229
            // at 2048 units per em gives 600.098.
            for (std::uint16_t glyph = 0; glyph < face.glyph_count(); ++glyph)
                use.widths[glyph] =
                    std::round(face.advance(glyph) * 1000.0 / face.units_per_em() * 1000) / 1000;
        }
        bool const painted = begin_paint(item.fill);
        double const size = item.size;
        m_out += "BT\n/F";
        m_out += std::to_string(item.font);
        m_out += ' ';
        append_number(m_out, size);
        m_out += " Tf\n";
        if (item.fill.alpha <= 0) {
            invisible_glyphs(item, at, use, face);
            m_out += "ET\n";
            if (painted)
                m_out += "Q\n";
            return;
        }
        // The pen counts ems from the start of the item. text_x and text_y are in page units and
        // follow where the reader's own text position stands after the glyphs written so far.
        double pen = 0;
        double text_x = 0, text_y = 0;
        bool in_array = false, in_string = false;
        // The hex string has to end before the array around it. Calling this with nothing open
        // writes nothing.
        auto close_array = [&] {
            if (in_string)
                m_out += '>';
            if (in_array)
                m_out += "]TJ\n";
            in_array = in_string = false;
        };
        auto const groups = glyph_groups(item, use, face);
        for (auto const& group : groups) {
            // Marked content operators cannot stand inside a TJ array, so the array is closed
            // first. The group's first glyph then opens a new one with its own matrix.
            if (group.actual_text) {
                close_array();
                begin_actual_text(*group.actual_text);
            }
            for (std::size_t index = group.first; index < group.last; ++index) {
                auto const& glyph = item.glyphs[index];
                double const x = at.x + (pen + glyph.x_offset) * size;
                // The item's y grows downward and is subtracted from the page height, while a
                // glyph's y_offset is added and so raises the glyph.
                double const y = m_height - at.y + glyph.y_offset * size;
                // TJ numbers move the text only along the line, so a change of baseline needs a
                // new matrix.
                if (!in_array || std::abs(y - text_y) > 1e-4) {
                    close_array();
                    m_out += "1 0 0 1 ";
                    append_number(m_out, x);
                    m_out += ' ';
                    append_number(m_out, y);
                    m_out += " Tm[";
                    in_array = true;
                    text_x = x;
                    text_y = y;
                }
                // TJ adjustments are thousandths of the font size and are subtracted from the
                // position, hence the minus sign. At size 10, a glyph wanted 0.2 to the right of
                // text_x gets -20.
                double const shift = -(x - text_x) * 1000 / size;
                // Differences under half a thousandth of an em are not written. They do not pile
                // up, because text_x keeps the reader's position rather than the wanted one, so a
                // growing gap reaches the limit and is then corrected.
                if (std::abs(shift) >= 0.5) {
                    if (in_string)
                        m_out += '>';
                    in_string = false;
                    append_number(m_out, shift);
                    text_x = x;
                }
                if (!in_string)
                    m_out += '<';
                in_string = true;
                // An id beyond the font's glyphs is drawn as glyph 0. glyph_groups makes the same
                // replacement, so the glyph drawn is also the one recorded for the subset.
                std::uint16_t id = glyph.id < face.glyph_count() ? glyph.id : 0;
                append_hex4(m_out, id);
                // Advances by the font's width, as the reader will, while the pen below advances
                // by the layout's. The next glyph's shift is the difference between the two.
                text_x += use.widths[id] * size / 1000;
                pen += glyph.x_advance;
            }
            if (group.actual_text) {
                close_array();
                m_out += "EMC\n";
            }
        }
        close_array();
        m_out += "ET\n";
        if (painted)
            m_out += "Q\n";
    }

    // Consecutive glyphs of one cluster, in drawing order.
    struct GlyphGroup {
        std::size_t first = 0;
        std::size_t last = 0;  // one past the group's last glyph
        // The text readers copy out in place of the glyphs' own text maps, when those would
        // not give the cluster's text exactly once; empty for the later groups of a cluster
        // whose text an earlier group carries.
        std::optional<std::string> actual_text;
    };

    // The font's text map gives each glyph the text of the first cluster it drew, but one
    // glyph may serve several clusters (a lamed whose points follow a combining grapheme
    // joiner keeps the whole cluster as its range), and several glyphs may share a cluster.
    // Clusters here are the glyphs whose ranges overlap, directly or through others; where
    // the maps of a cluster's glyphs would not give back its text exactly once, the cluster
    // carries its text itself as ActualText.
    static std::vector<GlyphGroup> glyph_groups(TextItem const& item, FontUse& use,
                                                FontFace const& face) {
        auto const& glyphs = item.glyphs;
        std::string_view const text = item.text;
        // Ranges are held within the text, and an end before its start gives an empty range, so
        // the substr calls below stay in bounds.
        auto const start_of = [&](Glyph const& glyph) {
            return std::min<std::size_t>(glyph.start, text.size());
        };
        auto const end_of = [&](Glyph const& glyph) {
            return std::clamp<std::size_t>(glyph.end, start_of(glyph), text.size());
        };
        auto const id_of = [&](Glyph const& glyph) -> std::uint16_t {
            return glyph.id < face.glyph_count() ? glyph.id : 0;
        };

        // Merge the ranges, taken by their starts, into clusters.
        std::vector<std::size_t> by_start(glyphs.size());
        for (std::size_t index = 0; index < glyphs.size(); ++index)
            by_start[index] = index;
        // With the ranges in order of start, one pass can merge them by looking at the last
        // cluster only.
        std::stable_sort(by_start.begin(), by_start.end(), [&](std::size_t a, std::size_t b) {
            return start_of(glyphs[a]) < start_of(glyphs[b]);
        });
        struct Cluster {
            std::size_t start, end, glyph_count = 0;
            bool text_given = false;
        };
        std::vector<Cluster> clusters;
        std::vector<std::size_t> cluster_of(glyphs.size());
        for (auto index : by_start) {
            auto const start = start_of(glyphs[index]), end = end_of(glyphs[index]);
            // Ranges that merely touch stay apart: [0,2) and [1,3) merge into [0,3), and [3,4)
            // then starts a new cluster.
            if (clusters.empty() || start >= clusters.back().end)
                clusters.push_back({start, end});
            clusters.back().end = std::max(clusters.back().end, end);
            ++clusters.back().glyph_count;
            cluster_of[index] = clusters.size() - 1;
        }

        // All glyphs are recorded before the groups are built, so the comparison with use.text
        // below finds an entry for each glyph and sees the text its map will really give.
        for (auto const& glyph : glyphs)
            record(use, id_of(glyph), text, glyph);
        std::vector<GlyphGroup> groups;
        for (std::size_t first = 0; first < glyphs.size();) {
            // Groups follow drawing order, so a cluster whose glyphs are interleaved with
            // another's is split. For clusters drawn as 0, 1, 0 there are three groups, and the
            // last gets an empty ActualText because the first already carries the text.
            std::size_t last = first + 1;
            while (last < glyphs.size() && cluster_of[last] == cluster_of[first])
                ++last;
            auto& cluster = clusters[cluster_of[first]];
            auto const cluster_text = text.substr(cluster.start, cluster.end - cluster.start);
            GlyphGroup group{first, last, std::nullopt};
            if (cluster.text_given)
                group.actual_text = std::string();
            else if (cluster.glyph_count > 1 || use.text[id_of(glyphs[first])] != cluster_text)
                group.actual_text = std::string(cluster_text);
            cluster.text_given = true;
            groups.push_back(std::move(group));
            first = last;
        }
        return groups;
    }

    // Opens a marked span that the caller must close with EMC. FEFF is the byte order mark that
    // tells readers the string is UTF-16BE; with empty text it stands alone and the span copies
    // out as nothing.
    void begin_actual_text(std::string_view text) {
        m_out += "/Span<</ActualText<FEFF";
        m_out += utf16_hex(text);
        m_out += ">>>BDC\n";
    }

    // Marks the glyph for the subset and keeps its first text. Later calls for the same glyph
    // change nothing, which is why glyph_groups has to compare the map's text with the cluster's.
    static void record(FontUse& use, std::uint16_t id, std::string_view text, Glyph const& glyph) {
        if (use.glyphs[id])
            return;
        use.glyphs[id] = true;
        auto start = std::min<std::size_t>(glyph.start, text.size());
        auto end = std::clamp<std::size_t>(glyph.end, start, text.size());
        use.text.emplace(id, std::string(text.substr(start, end - start)));
    }

    // Text that only readers see (its outlines are drawn apart): each glyph is stretched to
    // the width of its place, so that a text extractor finds the glyphs touching each other
    // and reads no space between them that the text does not hold.
    void invisible_glyphs(TextItem const& item, Point at, FontUse& use, FontFace const& face) {
        double const size = item.size;
        double pen = 0;
        double scale = 100;
        for (auto const& group : glyph_groups(item, use, face)) {
            if (group.actual_text)
                begin_actual_text(*group.actual_text);
            for (std::size_t index = group.first; index < group.last; ++index)
                invisible_glyph(item.glyphs[index], at, size, pen, scale, use, face);
            if (group.actual_text)
                m_out += "EMC\n";
        }
        // Horizontal scaling is text state that ET does not reset, so it is put back here.
        if (scale != 100)
            m_out += "100 Tz\n";
    }

    void invisible_glyph(Glyph const& glyph, Point at, double size, double& pen, double& scale,
                         FontUse const& use, FontFace const& face) {
        std::uint16_t id = glyph.id < face.glyph_count() ? glyph.id : 0;
        double const natural = use.widths[id];
        double const wanted = glyph.x_advance * 1000;
        // The scale is in percent: a glyph 500 wide in a place of 0.6 em wants 600 and gets 120.
        // With a zero width, or an advance that is zero or negative, no stretch can be computed
        // and it stays at 100.
        double const glyph_scale = natural > 0 && wanted > 0 ? wanted / natural * 100 : 100;
        if (std::abs(glyph_scale - scale) > 0.01) {
            append_number(m_out, glyph_scale);
            m_out += " Tz ";
            scale = glyph_scale;
        }
        // Each glyph gets its own matrix, so rounding in the scale cannot shift the glyphs after
        // it.
        m_out += "1 0 0 1 ";
        append_number(m_out, at.x + (pen + glyph.x_offset) * size);
        m_out += ' ';
        append_number(m_out, m_height - at.y + glyph.y_offset * size);
        m_out += " Tm<";
        append_hex4(m_out, id);
        m_out += ">Tj\n";
        pen += glyph.x_advance;
    }

    // Path offsets grow downward like the page model, so they are added before the flip: on a page
    // 800 high, 100 plus 20 gives 680.
    void point(Point at, Point offset) {
        append_number(m_out, at.x + offset.x);
        m_out += ' ';
        append_number(m_out, m_height - (at.y + offset.y));
        m_out += ' ';
    }

    // Fills a path by the nonzero winding rule; subpaths left open are closed by the fill. The
    // paint is set first because colour and state operators may not come between building a path
    // and painting it.
    void shape(ShapeItem const& shape, Point at) {
        if (shape.path.empty())
            return;
        bool const painted = begin_paint(shape.fill);
        for (auto const& segment : shape.path) {
            switch (segment.kind) {
                case PathSegment::Kind::Move:
                    point(at, segment.points[0]);
                    m_out += "m\n";
                    break;
                case PathSegment::Kind::Line:
                    point(at, segment.points[0]);
                    m_out += "l\n";
                    break;
                case PathSegment::Kind::Cubic:
                    point(at, segment.points[0]);
                    point(at, segment.points[1]);
                    point(at, segment.points[2]);
                    m_out += "c\n";
                    break;
                case PathSegment::Kind::Close:
                    m_out += "h\n";
                    break;
            }
        }
        m_out += "f\n";
        if (painted)
            m_out += "Q\n";
    }

    OutputFaces const& m_faces;
    std::vector<FontUse>& m_uses;
    std::map<double, int>& m_alphas;
    double m_height;
    std::string m_out;
};

// Builds a font file holding only the marked glyphs. The HarfBuzz blob refers to the face's bytes
// without owning them, so the face has to stay alive until the subset is made.
Result<std::string> subset_font(FontFace const& face, std::vector<bool> const& glyphs) {
    hb_blob_t* blob =
        hb_blob_create(face.bytes().data(), static_cast<unsigned>(face.bytes().size()),
                       HB_MEMORY_MODE_READONLY, nullptr, nullptr);
    hb_face_t* source = hb_face_create(blob, 0);
    // The face holds its own reference to the blob, so this one can be released at once.
    hb_blob_destroy(blob);
    hb_subset_input_t* input = hb_subset_input_create_or_fail();
    if (!input) {
        hb_face_destroy(source);
        return failure("cannot prepare the font subset");
    }
    hb_set_t* glyph_set = hb_subset_input_glyph_set(input);
    // Glyph 0 is kept even when no page drew it, as a font needs its missing-glyph shape;
    // width_array lists it for the same reason.
    hb_set_add(glyph_set, 0);
    for (std::size_t glyph = 0; glyph < glyphs.size(); ++glyph) {
        if (glyphs[glyph])
            hb_set_add(glyph_set, static_cast<hb_codepoint_t>(glyph));
    }
    // Glyph ids stay, so the text drawing can name the original glyphs; shaping tables and
    // hinting are of no use to a PDF reader.
    hb_subset_input_set_flags(input, HB_SUBSET_FLAGS_RETAIN_GIDS | HB_SUBSET_FLAGS_NO_HINTING);
    hb_set_t* dropped = hb_subset_input_set(input, HB_SUBSET_SETS_DROP_TABLE_TAG);
    for (char const* tag : {"GSUB", "GPOS", "GDEF", "BASE", "JSTF", "MATH"})
        hb_set_add(dropped, hb_tag_from_string(tag, 4));
    hb_face_t* subset = hb_subset_or_fail(source, input);
    hb_subset_input_destroy(input);
    hb_face_destroy(source);
    if (!subset)
        return failure("cannot subset the font " + face.postscript_name());
    hb_blob_t* bytes = hb_face_reference_blob(subset);
    unsigned length = 0;
    char const* data = hb_blob_get_data(bytes, &length);
    // The data belongs to the blob, so it is copied before the blob is released.
    std::string out(data ? data : "", data ? length : 0);
    hb_blob_destroy(bytes);
    hb_face_destroy(subset);
    if (out.empty())
        return failure("cannot subset the font " + face.postscript_name());
    return out;
}

// Builds the CMap by which readers turn glyph codes back into text. Glyphs recorded with empty
// text get no entry.
std::string to_unicode_map(FontUse const& use) {
    std::string out =
        "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
        "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
        "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
        "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
    std::vector<std::pair<std::uint16_t, std::string>> entries;
    for (auto const& [glyph, text] : use.text) {
        if (!text.empty())
            entries.emplace_back(glyph, utf16_hex(text));
    }
    // The hash map has no fixed order, so sorting by glyph id makes the output the same for the
    // same uses.
    std::sort(entries.begin(), entries.end());
    // A beginbfchar block may hold at most 100 entries, so 250 glyphs are written as blocks of
    // 100, 100 and 50.
    for (std::size_t start = 0; start < entries.size(); start += 100) {
        std::size_t end = std::min(entries.size(), start + 100);
        out += std::to_string(end - start) + " beginbfchar\n";
        for (auto index = start; index < end; ++index) {
            out += '<';
            append_hex4(out, entries[index].first);
            out += "> <" + entries[index].second + ">\n";
        }
        out += "endbfchar\n";
    }
    out += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
    return out;
}

// Lists widths in runs of consecutive used glyphs, each led by its first id. With glyphs 3, 4 and
// 7 used, the result has the runs 0 [w0], 3 [w3 w4] and 7 [w7]. Glyphs left out fall back to the
// default width 0 set by /DW.
std::string width_array(FontUse const& use) {
    std::string out = "[";
    std::size_t glyph = 0;
    while (glyph < use.glyphs.size()) {
        if (!use.glyphs[glyph] && glyph != 0) {
            ++glyph;
            continue;
        }
        out += std::to_string(glyph) + " [";
        bool first = true;
        while (glyph < use.glyphs.size() && (use.glyphs[glyph] || glyph == 0)) {
            if (!first)
                out += ' ';
            append_number(out, use.widths[glyph]);
            first = false;
            ++glyph;
        }
        out += "] ";
    }
    out += ']';
    return out;
}

// A six-letter subset tag, different for different glyph sets.
std::string subset_tag(FontUse const& use, int font) {
    std::uint32_t hash = 2166136261u ^ static_cast<std::uint32_t>(font);
    for (std::size_t glyph = 0; glyph < use.glyphs.size(); ++glyph) {
        if (use.glyphs[glyph]) {
            hash ^= static_cast<std::uint32_t>(glyph);
            hash *= 16777619u;
        }
    }
    std::string tag;
    for (int letter = 0; letter < 6; ++letter) {
        tag += static_cast<char>('A' + hash % 26);
        hash /= 26;
    }
    return tag;
}

// Collects the file and the byte offset of each object. Objects may be written in any order, but
// each number from 1 to the count given must be written once before finish, since the table has an
// entry for each.
class ObjectWriter {
  public:
    explicit ObjectWriter(std::size_t objects) : m_offsets(objects + 1, 0) {
        // The comment line of bytes above 127 tells transfer programs that the file is binary.
        m_out = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
    }

    void object(std::size_t number, std::string_view body) {
        m_offsets[number] = m_out.size();
        m_out += std::to_string(number) + " 0 obj\n";
        m_out += body;
        m_out += "\nendobj\n";
    }

    // Expects data that is already deflated, as the dictionary declares the filter. /Length counts
    // exactly these bytes; the newline before endstream is not part of them.
    void stream(std::size_t number, std::string_view dictionary, std::string_view compressed) {
        m_offsets[number] = m_out.size();
        m_out += std::to_string(number) + " 0 obj\n<<";
        m_out += dictionary;
        m_out +=
            " /Filter /FlateDecode /Length " + std::to_string(compressed.size()) + " >>\nstream\n";
        m_out += compressed;
        m_out += "\nendstream\nendobj\n";
    }

    std::string finish() && {
        // The table's own offset is taken before anything of it is written, because startxref has
        // to point at its first byte.
        std::size_t const xref = m_out.size();
        m_out += "xref\n0 " + std::to_string(m_offsets.size()) + "\n0000000000 65535 f \n";
        char line[32];
        for (std::size_t number = 1; number < m_offsets.size(); ++number) {
            // A cross-reference entry must be exactly 20 bytes, since readers find entries by
            // multiplication; the space before the newline fills it up.
            std::snprintf(line, sizeof line, "%010zu 00000 n \n", m_offsets[number]);
            m_out += line;
        }
        m_out += "trailer\n<< /Size " + std::to_string(m_offsets.size()) +
                 " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
        return std::move(m_out);
    }

    void reserve(std::size_t bytes) { m_out.reserve(bytes); }

  private:
    std::vector<std::size_t> m_offsets;
    std::string m_out;
};

std::string ref(std::size_t number) {
    return std::to_string(number) + " 0 R";
}

}  // namespace

Result<std::string> write_pdf_pages(std::vector<Frame> const& pages, OutputFaces const& faces) {
    std::vector<FontUse> uses(faces.faces.size());
    std::map<double, int> alphas;
    std::vector<std::string> contents;
    std::size_t content_bytes = 0;
    // Streams are compressed page by page, so only one page's plain operators are held at a time.
    for (auto const& page : pages) {
        ContentWriter writer(faces, uses, alphas, page.height);
        writer.frame(page, {0, 0});
        contents.push_back(TRY(deflate(std::move(writer).take())));
        content_bytes += contents.back().size();
    }

    // Object numbers: the catalogue, the page tree and the shared resources first, then five
    // objects per used font, one per transparency, and two per page.
    constexpr std::size_t catalog = 1, page_tree = 2, resources = 3;
    std::size_t next = 4;
    // Zero marks a font that no page uses; it cannot clash with a real object, as numbering starts
    // at 1.
    std::vector<std::size_t> font_objects(uses.size(), 0);
    for (std::size_t font = 0; font < uses.size(); ++font) {
        if (uses[font].used) {
            font_objects[font] = next;
            next += 5;
        }
    }
    std::vector<std::pair<double, std::size_t>> alpha_objects(alphas.size());
    // The map runs by alpha value, but names such as /GA0 follow the order of first use. If 0.5
    // was met before 0.2, then 0.2 gets the lower object number yet lands at index 1.
    for (auto const& [alpha, index] : alphas)
        alpha_objects[static_cast<std::size_t>(index)] = {alpha, next++};
    // With two used fonts, one transparency and three pages, the fonts take 4 to 13, the
    // transparency 14 and the pages 15 to 20.
    std::size_t const first_page = next;
    next += 2 * pages.size();

    ObjectWriter out(next - 1);
    out.reserve(content_bytes + 200'000);
    out.object(catalog, "<< /Type /Catalog /Pages " + ref(page_tree) + " >>");
    std::string kids;
    for (std::size_t page = 0; page < pages.size(); ++page)
        kids += (page ? " " : "") + ref(first_page + 2 * page);
    out.object(page_tree, "<< /Type /Pages /Kids [" + kids + "] /Count " +
                              std::to_string(pages.size()) + " >>");
    // One dictionary serves all pages. Its names must match those in the content streams: /F with
    // the font's index and /GA with the alpha's index.
    std::string resource_text = "<< /Font <<";
    for (std::size_t font = 0; font < uses.size(); ++font) {
        if (font_objects[font])
            resource_text += " /F" + std::to_string(font) + " " + ref(font_objects[font]);
    }
    resource_text += " >> /ExtGState <<";
    for (std::size_t index = 0; index < alpha_objects.size(); ++index)
        resource_text += " /GA" + std::to_string(index) + " " + ref(alpha_objects[index].second);
    resource_text += " >> >>";
    out.object(resources, resource_text);

    for (std::size_t font = 0; font < uses.size(); ++font) {
        if (!font_objects[font])
            continue;
        auto const& use = uses[font];
        auto const& face = faces[static_cast<int>(font)];
        // The five objects follow from base: the Type0 font, its CID font, the descriptor, the
        // font file and the ToUnicode map.
        std::size_t const base = font_objects[font];
        std::string const name =
            subset_tag(use, static_cast<int>(font)) + "+" + face.postscript_name();
        // Converts font units to the 1000 per em that PDF font metrics use.
        double const scale = 1000.0 / face.units_per_em();
        auto box = face.bounding_box();
        out.object(base, "<< /Type /Font /Subtype /Type0 /BaseFont /" + name +
                             " /Encoding /Identity-H /DescendantFonts [" + ref(base + 1) +
                             "] /ToUnicode " + ref(base + 4) + " >>");
        // The identity mapping from codes to glyphs holds only because the subset keeps the
        // original glyph ids.
        out.object(base + 1,
                   "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /" + name +
                       " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >>"
                       " /FontDescriptor " +
                       ref(base + 2) + " /CIDToGIDMap /Identity /DW 0 /W " + width_array(use) +
                       " >>");
        std::string descriptor =
            "<< /Type /FontDescriptor /FontName /" + name + " /Flags 4 /FontBBox [";
        for (int value : {box.x_min, box.y_min, box.x_max, box.y_max}) {
            append_number(descriptor, value * scale);
            descriptor += ' ';
        }
        descriptor += "] /ItalicAngle 0 /Ascent ";
        append_number(descriptor, face.ascender() * scale);
        descriptor += " /Descent ";
        append_number(descriptor, face.descender() * scale);
        descriptor += " /CapHeight ";
        append_number(descriptor, face.cap_height() * scale);
        descriptor += " /StemV 80 /FontFile2 " + ref(base + 3) + " >>";
        out.object(base + 2, descriptor);
        auto font_file = TRY(subset_font(face, use.glyphs));
        // /Length1 is the size of the font file before compression, so it is taken from font_file
        // and not from the deflated data.
        out.stream(base + 3, " /Length1 " + std::to_string(font_file.size()),
                   TRY(deflate(font_file)));
        out.stream(base + 4, "", TRY(deflate(to_unicode_map(use))));
    }
    for (auto const& [alpha, number] : alpha_objects) {
        // Only the fill alpha is set, as text and shapes are both filled and never stroked.
        std::string body = "<< /Type /ExtGState /ca ";
        append_number(body, alpha);
        body += " >>";
        out.object(number, body);
    }
    for (std::size_t page = 0; page < pages.size(); ++page) {
        std::size_t const number = first_page + 2 * page;
        std::string media = "[0 0 ";
        append_number(media, pages[page].width);
        media += ' ';
        // This is the height the page's ContentWriter flipped y against, so the two have to stay
        // equal.
        append_number(media, pages[page].height);
        media += ']';
        out.object(number, "<< /Type /Page /Parent " + ref(page_tree) + " /MediaBox " + media +
                               " /Resources " + ref(resources) + " /Contents " + ref(number + 1) +
                               " >>");
        out.stream(number + 1, "", contents[page]);
    }
    return std::move(out).finish();
}

}  // namespace tamsel::output
