/*
 * Flattens the nested frames of a laid-out page into one list of text items with positions
 * measured from the page's origin. The entries point into the page, so the page must outlive the
 * list.
 */
#pragma once

#include <string>
#include <vector>

#include "engine/output/page_model.h"

namespace tamsel::testing {

// A text item of a page with its absolute position (the left end of its baseline).
struct PlacedText {
    output::Point at;
    output::TextItem const* item;
    double width() const {
        // Advances are in units of the font size: 0.5 and 0.25 at size 12 give a width of 9.
        double advance = 0;
        for (auto const& glyph : item->glyphs)
            advance += glyph.x_advance;
        return advance * item->size;
    }
};

inline void collect_texts(output::Frame const& frame, output::Point origin,
                          std::vector<PlacedText>& out) {
    for (auto const& positioned : frame.items) {
        // Positions are relative to the enclosing frame: a group at (10, 20) holding text at (3,
        // 4) puts it at (13, 24).
        output::Point const at{origin.x + positioned.position.x, origin.y + positioned.position.y};
        if (auto const* group = std::get_if<output::GroupItem>(&positioned.item))
            collect_texts(group->frame, at, out);
        else if (auto const* text = std::get_if<output::TextItem>(&positioned.item))
            out.push_back({at, text});
    }
}

inline std::vector<PlacedText> page_texts(output::Frame const& page) {
    std::vector<PlacedText> out;
    collect_texts(page, {0, 0}, out);
    return out;
}

}  // namespace tamsel::testing
