/*
 * Turns the parsed source into page frames. lay_out_document maps the font names to indices, then
 * hands the elements in order to one PageBuilder, which tracks the current page and the height
 * used on it. ParagraphLayout cuts text into lines, the lines form a flow, place_flow cuts the
 * flow into fragments of at most a page, and fragment_groups turns each fragment into one group
 * per block. A grid row does this for each cell and joins the pieces that share a page. Positions
 * stay relative to the enclosing frame; place_fragment alone adds the margin and the height
 * already used.
 */
#include "engine/output/typesetter.h"

#include <algorithm>

#include "engine/output/output_fonts.h"
#include "engine/output/paragraph_layout.h"

namespace tamsel::output {

namespace {

// Space between blocks and paragraphs, in em of the text size setting.
constexpr double block_spacing_em = 1.2;

// A line in a vertical flow, tagged with the block it belongs to so that the lines of a block
// on one page become one group.
struct FlowLine {
    // The line's whole height in the flow; any room below the baseline has to come from the
    // spacing before the next line.
    double ascent = 0;
    std::vector<PositionedItem> items;
    std::size_t block = 0;
};

// The vertical flow of one column: lines and the weak spacing before them, dropped at the top
// of a page.
struct FlowEntry {
    double space_before = 0;
    FlowLine line;
};

// The part of a flow that lands on one page, with its lines' tops.
struct Fragment {
    // The pointers lead into the flow given to place_flow, so that flow must stay alive and
    // unchanged while the fragment is in use.
    std::vector<std::pair<double, FlowLine const*>> lines;
    double height = 0;
};

// Puts the flow into regions: the first of `first` points, the others of `full` points.
std::vector<Fragment> place_flow(std::vector<FlowEntry> const& flow, double first, double full) {
    std::vector<Fragment> fragments(1);
    double available = first;
    for (auto const& entry : flow) {
        auto* fragment = &fragments.back();
        double space = fragment->lines.empty() ? 0 : entry.space_before;
        // The small tolerance keeps a line that fits exactly from being pushed on by
        // floating-point rounding.
        bool fits = fragment->height + space + entry.line.ascent <= available + 1e-6;
        // An empty region is left only when it is the first and the next one is larger, which
        // gives an empty first fragment. A line taller than a full region is placed anyway, since
        // moving it again would gain nothing.
        bool can_move = !fragment->lines.empty() || (fragments.size() == 1 && first < full);
        if (!fits && can_move) {
            fragments.emplace_back();
            fragment = &fragments.back();
            available = full;
            space = 0;
        }
        fragment->lines.push_back({fragment->height + space, &entry.line});
        fragment->height += space + entry.line.ascent;
    }
    return fragments;
}

// The lines of a fragment as groups, one per block, positioned from the fragment's top.
std::vector<PositionedItem> fragment_groups(Fragment const& fragment, double width) {
    std::vector<PositionedItem> groups;
    std::size_t block = static_cast<std::size_t>(-1);
    double group_top = 0;
    for (auto const& [top, line] : fragment.lines) {
        // A block cut by a page end starts a new group in the next fragment, because the groups
        // are built anew for each fragment.
        if (groups.empty() || line->block != block) {
            block = line->block;
            group_top = top;
            auto& group = groups.emplace_back();
            group.position = {0, top};
            group.item.emplace<GroupItem>().frame.width = width;
        }
        auto& frame = std::get<GroupItem>(groups.back().item).frame;
        // Item offsets count from the baseline, which lies one ascent below the line's top. For
        // lines of ascent 8 at tops 20 and 40 in one block, the group sits at 20, its baselines
        // are 8 and 28, and its height ends at 28.
        double const baseline = top - group_top + line->ascent;
        for (auto const& item : line->items)
            frame.items.push_back({{item.position.x, baseline + item.position.y}, item.item});
        frame.height = top - group_top + line->ascent;
    }
    return groups;
}

// Holds the pages built so far and a cursor on the last one. Elements must be added in document
// order, because each one goes below the one before and finished pages are not revisited.
class PageBuilder {
  public:
    PageBuilder(SourceSettings const& settings, OutputFaces const& faces, ParagraphLayout& layout,
                std::vector<int> fonts)
        : m_settings(settings),
          m_faces(faces),
          m_layout(layout),
          m_fonts(std::move(fonts)),
          m_width(settings.page_width - 2 * settings.margin),
          m_height(settings.page_height - 2 * settings.margin),
          m_leading(settings.leading * settings.text_size),
          m_spacing(block_spacing_em * settings.text_size) {
        // The other methods write to m_pages.back(), so a page must exist from the start; a
        // document without elements therefore still gives one page.
        new_page();
    }

    Result<void> add(SourceElement const& element) {
        if (auto const* paragraph = std::get_if<SourceParagraph>(&element)) {
            std::vector<FlowEntry> flow;
            TRY(append_paragraph(flow, *paragraph, m_width));
            place_top_level(flow);
            return {};
        }
        return add_grid(std::get<SourceGrid>(element));
    }

    // Moves the pages out, so it can be called only on a builder that is given up.
    std::vector<Frame> finish() && { return std::move(m_pages); }

  private:
    Result<void> append_paragraph(std::vector<FlowEntry>& flow, SourceParagraph const& paragraph,
                                  double width) {
        // A size of 0 means none was given in the source, as for the paragraphs of blocks. The
        // spacing before a paragraph still follows the text size setting, not its own size.
        ParagraphStyle style{paragraph.size > 0 ? paragraph.size : m_settings.text_size,
                             paragraph.right_to_left, m_fonts, paragraph.span};
        auto lines = TRY(m_layout.lay_out(paragraph.text, style, width));
        // Each paragraph takes a fresh number, so neighbouring blocks never merge into one group
        // in fragment_groups.
        std::size_t const block = m_next_block++;
        bool first = true;
        // An empty block still stands between its neighbours, as a line of no height.
        if (lines.empty())
            lines.push_back({});
        for (auto& line : lines) {
            // With text size 11 and leading 0.8, the first line of a block has 13.2 points before
            // it and the others 8.8.
            double space = first ? m_spacing : m_leading;
            flow.push_back({space, FlowLine{line.ascent, std::move(line.items), block}});
            first = false;
        }
        return {};
    }

    // A flow of the page column itself.
    void place_top_level(std::vector<FlowEntry> const& flow) {
        // place_flow drops the spacing before the first line of a region, so it is taken off the
        // available height here and added to m_y below.
        auto fragments =
            place_flow(flow, remaining(flow.empty() ? 0 : flow.front().space_before), m_height);
        for (std::size_t index = 0; index < fragments.size(); ++index) {
            // If the first line did not fit, the first fragment is empty: no spacing is added,
            // nothing is placed, and the flow begins on the new page.
            if (index > 0)
                new_page();
            else if (!fragments[0].lines.empty() && m_page_used)
                m_y += flow.front().space_before;
            place_fragment(fragment_groups(fragments[index], m_width), fragments[index].height,
                           fragments[index].lines.empty());
        }
    }

    Result<void> add_grid(SourceGrid const& grid) {
        std::size_t const columns = std::max<std::size_t>(grid.columns, 1);
        // With a width of 500, a gutter of 12 and three columns, each is (500 - 24) / 3 = 158.67
        // wide and the second starts at 170.67. Gutters wider than the page give a width of 0, not
        // a negative one.
        double const column_width =
            std::max(0.0, (m_width - grid.gutter * static_cast<double>(columns - 1)) /
                              static_cast<double>(columns));
        bool first_row = true;
        for (std::size_t row_start = 0; row_start < grid.cells.size(); row_start += columns) {
            // The last row may hold fewer cells than there are columns; the column width stays the
            // same.
            std::size_t const row_end = std::min(grid.cells.size(), row_start + columns);
            std::vector<std::vector<FlowEntry>> cells;
            for (auto cell = row_start; cell < row_end; ++cell) {
                std::vector<FlowEntry> flow;
                for (auto const& paragraph : grid.cells[cell])
                    TRY(append_paragraph(flow, paragraph, column_width));
                cells.push_back(std::move(flow));
            }
            double const space = first_row ? m_spacing : grid.gutter;
            first_row = false;
            // A row starts on the next page when the first line of one of its cells does not
            // fit on this one.
            double available = remaining(space);
            bool fits = true;
            for (auto const& flow : cells) {
                if (!flow.empty() && flow.front().line.ascent > available + 1e-6)
                    fits = false;
            }
            // On an unused page the row stays even when a line is too tall, since another page
            // would offer no more room.
            if (!fits && m_page_used) {
                new_page();
                available = m_height;
            } else if (m_page_used) {
                m_y += space;
            }
            std::vector<std::vector<Fragment>> fragments;
            std::size_t pieces = 1;
            for (auto const& flow : cells) {
                // All cells start at the same height and continue on full pages, so piece n of
                // each cell belongs on the same page. The row needs as many pages as its longest
                // cell.
                fragments.push_back(place_flow(flow, available, m_height));
                pieces = std::max(pieces, fragments.back().size());
            }
            for (std::size_t piece = 0; piece < pieces; ++piece) {
                if (piece > 0)
                    new_page();
                Frame row{m_width, 0, {}};
                for (std::size_t cell = 0; cell < fragments.size(); ++cell) {
                    // A cell that has ended is skipped, but the position uses the cell index, so
                    // the cells after it keep their columns.
                    if (piece >= fragments[cell].size())
                        continue;
                    auto const& fragment = fragments[cell][piece];
                    row.height = std::max(row.height, fragment.height);
                    Frame cell_frame{column_width, fragment.height,
                                     fragment_groups(fragment, column_width)};
                    auto& placed = row.items.emplace_back();
                    placed.position = {static_cast<double>(cell) * (column_width + grid.gutter), 0};
                    placed.item.emplace<GroupItem>().frame = std::move(cell_frame);
                }
                std::vector<PositionedItem> items;
                double const height = row.height;
                items.push_back({{0, 0}, GroupItem{std::move(row)}});
                // Even a row of empty cells marks the page as used, so the next element gets its
                // spacing.
                place_fragment(std::move(items), height, false);
            }
        }
        return {};
    }

    // Spacing counts only below other content. The result can be negative near the page end, and
    // then no line fits.
    double remaining(double space) const { return m_height - m_y - (m_page_used ? space : 0); }

    void place_fragment(std::vector<PositionedItem> items, double height, bool empty) {
        auto& page = m_pages.back();
        for (auto& item : items) {
            item.position.x += m_settings.margin;
            // Items arrive relative to the fragment's top, so any spacing must already be in m_y
            // when this runs.
            item.position.y += m_settings.margin + m_y;
            page.items.push_back(std::move(item));
        }
        m_y += height;
        if (!empty)
            m_page_used = true;
    }

    void new_page() {
        m_pages.push_back({m_settings.page_width, m_settings.page_height, {}});
        m_y = 0;
        m_page_used = false;
    }

    // Settings and layout are held by reference and must outlive the builder.
    SourceSettings const& m_settings;
    OutputFaces const& m_faces;
    ParagraphLayout& m_layout;
    std::vector<int> m_fonts;
    double m_width, m_height, m_leading, m_spacing;
    std::vector<Frame> m_pages;
    // Height used on the last page, measured from the top margin.
    double m_y = 0;
    // Set once anything with lines, or a grid row, is on the page. It is separate from m_y because
    // a line of no height also counts as content.
    bool m_page_used = false;
    std::size_t m_next_block = 0;
};

}  // namespace

Result<std::vector<Frame>> lay_out_document(SourceDocument const& document,
                                            OutputFaces const& faces) {
    // Indices into output_fonts(), kept in the order of the source, which is the fallback order.
    // One unknown name fails the whole document before any layout starts.
    std::vector<int> fonts;
    auto const& known = output_fonts();
    for (auto const& family : document.settings.fonts) {
        auto found = std::find_if(known.begin(), known.end(),
                                  [&](OutputFont const& font) { return font.family == family; });
        if (found == known.end())
            return failure("unknown font family: " + family);
        fonts.push_back(static_cast<int>(found - known.begin()));
    }
    if (fonts.empty())
        return failure("no font family is set");
    auto layout = TRY(ParagraphLayout::create(faces));
    PageBuilder builder(document.settings, faces, layout, std::move(fonts));
    for (auto const& element : document.flow)
        TRY(builder.add(element));
    return std::move(builder).finish();
}

}  // namespace tamsel::output
