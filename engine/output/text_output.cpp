/*
 * Builds the text in two passes over the rows, the first to size the buffer and the second to fill
 * it.
 */
#include "engine/output/text_output.h"

namespace tamsel::output {

std::string write_text(Document const& document) {
    // The 3 is the two LFs after the title and the final one; separators are counted for first
    // cells and rows too, so the sum is never too small.
    std::size_t size = document.title.size() + 3;
    for (auto const& row : document.rows) {
        for (auto const& cell : row)
            size += cell.size() + 1;
        size += 2;
    }
    std::string out;
    out.reserve(size);
    out += document.title;
    out += "\n\n";
    bool first_row = true;
    for (auto const& row : document.rows) {
        if (!first_row)
            out += "\n\n";
        first_row = false;
        bool first_cell = true;
        for (auto const& cell : row) {
            if (!first_cell)
                out += '\t';
            first_cell = false;
            out += cell;
        }
    }
    out += '\n';
    return out;
}

}  // namespace tamsel::output
