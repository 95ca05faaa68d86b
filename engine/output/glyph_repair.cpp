/*
 * Rewrites the glyph lists of text items so that each glyph's text range, its place in the list
 * and its offsets fit together. repair_page_glyphs walks a frame and its nested groups and hands
 * each Hebrew or Syriac item to repair_text. That function first takes Syriac outlines from the
 * untouched glyphs, then narrows the text ranges, sorts, and recomputes the offsets. The order
 * matters, because sorting and new offsets destroy the original pen positions that the earlier
 * steps read. Advances and offsets are in ems, so they are multiplied by the item's size to reach
 * page units.
 */
#include "engine/output/glyph_repair.h"

#include <algorithm>
#include <cmath>

#include "base/text.h"

namespace tamsel::output {

namespace {

bool in_hebrew(char32_t c) {
    return c >= 0x0590 && c <= 0x05FF;
}
bool in_syriac(char32_t c) {
    return c >= 0x0700 && c <= 0x074F;
}

struct Scripts {
    bool hebrew = false;
    bool syriac = false;
};

Scripts scripts_of(std::string_view text) {
    Scripts found;
    for (std::size_t offset = 0; offset < text.size();) {
        auto decoded = decode_utf8(text, offset);
        if (!decoded) {
            // An undecodable byte is stepped over singly, so the scan still moves forward and
            // picks up at the next valid character.
            ++offset;
            continue;
        }
        found.hebrew = found.hebrew || in_hebrew(decoded->code_point);
        found.syriac = found.syriac || in_syriac(decoded->code_point);
        offset += decoded->length;
    }
    return found;
}

// True when the name is "uni" followed by the four hexadecimal digits of the character.
bool name_shows(std::string_view name, char32_t character) {
    // Only the first seven characters count, so a name with a suffix such as "uni05DC.alt" still
    // matches U+05DC. Four digits also mean that characters above U+FFFF cannot match here.
    if (name.size() < 7 || !name.starts_with("uni"))
        return false;
    char32_t value = 0;
    for (std::size_t index = 3; index < 7; ++index) {
        auto const digit = hex_digit_value(name[index]);
        if (!digit)
            return false;
        value = value * 16 + *digit;
    }
    return value == character;
}

double finite_or_zero(double value) {
    return std::isfinite(value) ? value : 0;
}

// A glyph that shows none of its cluster's characters (the zero-width glyph of a combining
// grapheme joiner between the points of a lamed) would otherwise carry the whole cluster,
// letters and points that other glyphs already show, and a reader would copy them out twice.
// It keeps only the characters that no identified glyph of the item shows: nothing, when
// every one is shown. A glyph alone in its cluster (a ligature) keeps the whole cluster.
void narrow_to_unclaimed(TextItem& item, std::vector<bool> const& identified) {
    std::string_view const text = item.text;
    // One flag for each byte of the item's text, set when an identified glyph covers that byte.
    std::vector<bool> claimed(text.size() + 1, false);
    for (std::size_t index = 0; index < item.glyphs.size(); ++index) {
        if (!identified[index])
            continue;
        auto const& glyph = item.glyphs[index];
        for (std::size_t offset = glyph.start; offset < glyph.end && offset < text.size(); ++offset)
            claimed[offset] = true;
    }
    for (std::size_t index = 0; index < item.glyphs.size(); ++index) {
        if (identified[index])
            continue;
        auto& glyph = item.glyphs[index];
        std::size_t const end = std::min<std::size_t>(glyph.end, text.size());
        // These start values form an empty range, so if no unclaimed byte is found, `first >=
        // last` holds. With bytes 0 to 6 and the first four claimed, the range becomes 4 to 6;
        // with all six claimed, first stays 6 and last stays 0, and the glyph gets no text.
        std::size_t first = end, last = glyph.start;
        bool any_claimed = false;
        for (std::size_t offset = glyph.start; offset < end; ++offset) {
            if (claimed[offset]) {
                any_claimed = true;
            } else {
                first = std::min(first, offset);
                last = offset + 1;
            }
        }
        // No other glyph shows any part of this cluster, so its whole range is kept.
        if (!any_claimed)
            continue;
        if (first >= last) {
            glyph.end = glyph.start;
        } else {
            glyph.start = static_cast<std::uint32_t>(first);
            glyph.end = static_cast<std::uint32_t>(last);
        }
    }
}

void repair_text(TextItem& item, Point position, FontFace const& face, bool syriac,
                 std::vector<PositionedItem>& outlines) {
    double const size = item.size;
    // An item holding both Hebrew and Syriac takes this path as a whole. It must run before the
    // sort, while the glyphs still have their original order and offsets.
    if (syriac) {
        double const scale = size / face.units_per_em();
        double pen = 0;
        for (auto const& glyph : item.glyphs) {
            if (auto outline = face.outline(glyph.id)) {
                // The fill is copied into the shape here, before the item's own fill is made
                // transparent below.
                ShapeItem shape{std::move(*outline), item.fill};
                for (auto& segment : shape.path) {
                    // Font outlines grow upwards and the page grows downwards, hence the minus
                    // sign. At size 11 with 1000 units per em, a point 500 units up lands at -5.5.
                    for (auto& point : segment.points)
                        point = {point.x * scale, -point.y * scale};
                }
                auto& placed = outlines.emplace_back();
                placed.position = {position.x + (pen + glyph.x_offset) * size,
                                   position.y - glyph.y_offset * size};
                placed.item.emplace<ShapeItem>(std::move(shape));
            }
            pen += glyph.x_advance;
        }
        item.fill = transparent_paint;
    }

    std::vector<double> drawn_at;
    drawn_at.reserve(item.glyphs.size());
    double pen = 0;
    std::string_view const text = item.text;
    std::vector<bool> identified(item.glyphs.size(), false);
    for (std::size_t glyph_index = 0; glyph_index < item.glyphs.size(); ++glyph_index) {
        auto& glyph = item.glyphs[glyph_index];
        // Records where each glyph is drawn relative to the item's start, so that the place
        // survives the reordering.
        drawn_at.push_back(pen + glyph.x_offset);
        pen += glyph.x_advance;
        std::string name;
        bool named = false;
        for (std::size_t offset = glyph.start; offset < glyph.end && offset < text.size();) {
            auto decoded = decode_utf8(text, offset);
            if (!decoded) {
                ++offset;
                continue;
            }
            auto const mapped = face.first_subtable_glyph(decoded->code_point);
            // Glyph 0 is the missing glyph, so a character without a mapping must not count as
            // shown by it.
            bool shows = mapped != 0 && mapped == glyph.id;
            if (!shows) {
                // The name is fetched at most once per glyph, and only when a character map lookup
                // has not settled the match.
                if (!named) {
                    name = face.glyph_name(glyph.id);
                    named = true;
                }
                shows = name_shows(name, decoded->code_point);
            }
            // The first character that matches wins, and the glyph's range shrinks from its
            // cluster to that character's bytes.
            if (shows) {
                glyph.start = static_cast<std::uint32_t>(offset);
                glyph.end = static_cast<std::uint32_t>(offset + decoded->length);
                identified[glyph_index] = true;
                break;
            }
            offset += decoded->length;
        }
    }
    narrow_to_unclaimed(item, identified);

    std::vector<std::size_t> order(item.glyphs.size());
    for (std::size_t index = 0; index < order.size(); ++index)
        order[index] = index;
    // The sort is stable, so glyphs that start at the same byte keep their relative order, such as
    // several glyphs of one cluster.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t left, std::size_t right) {
        return item.glyphs[left].start > item.glyphs[right].start;
    });

    std::vector<Glyph> sorted;
    sorted.reserve(order.size());
    if (syriac) {
        double total = 0;
        for (auto const& glyph : item.glyphs)
            total += glyph.x_advance;
        // The transparent Syriac glyphs share the item's width evenly: advances of 0.6, 0.3 and
        // 0.3 become 0.4 each. The outlines already show the true positions, so the offsets can be
        // zero. The maximum with 1 avoids dividing by zero when there are no glyphs.
        double const each = total / static_cast<double>(std::max<std::size_t>(order.size(), 1));
        for (auto index : order) {
            Glyph glyph = item.glyphs[index];
            glyph.x_advance = finite_or_zero(each);
            glyph.x_offset = 0;
            glyph.y_offset = 0;
            glyph.y_advance = finite_or_zero(glyph.y_advance);
            sorted.push_back(glyph);
        }
    } else {
        // `q` is the pen in the new order, and each offset makes up the difference to the recorded
        // place. Two glyphs with advances 0.6 and 0.5, drawn at 0 and 0.6, may swap: the second
        // gets offset 0.6, and the first, now at pen 0.5, gets -0.5.
        double q = 0;
        for (auto index : order) {
            Glyph glyph = item.glyphs[index];
            glyph.x_offset = finite_or_zero(drawn_at[index] - q);
            glyph.x_advance = finite_or_zero(glyph.x_advance);
            glyph.y_advance = finite_or_zero(glyph.y_advance);
            glyph.y_offset = finite_or_zero(glyph.y_offset);
            q += glyph.x_advance;
            sorted.push_back(glyph);
        }
    }
    item.glyphs = std::move(sorted);
}

}  // namespace

void repair_page_glyphs(Frame& frame, OutputFaces const& faces) {
    // New outlines wait here until the walk is over, because adding to frame.items inside the loop
    // could invalidate its iterators. Each nested group has its own list, so its outlines stay in
    // the group's coordinates.
    std::vector<PositionedItem> outlines;
    for (auto& positioned : frame.items) {
        if (auto* group = std::get_if<GroupItem>(&positioned.item)) {
            repair_page_glyphs(group->frame, faces);
        } else if (auto* text = std::get_if<TextItem>(&positioned.item)) {
            auto scripts = scripts_of(text->text);
            if (scripts.hebrew || scripts.syriac)
                repair_text(*text, positioned.position, faces[text->font], scripts.syriac,
                            outlines);
        }
    }
    for (auto& outline : outlines)
        frame.items.push_back(std::move(outline));
}

}  // namespace tamsel::output
