#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "engine/output/font_face.h"
#include "engine/output/page_model.h"

namespace tamsel::output {

// One laid-out line of a paragraph. Its items are text items positioned on the baseline
// (y 0), x from the left end of the paragraph's width.
struct LaidLine {
    double ascent = 0;  // from the top of the line to the baseline: the fonts' cap height
    double width = 0;   // of the drawn glyphs
    std::vector<PositionedItem> items;
};

struct ParagraphStyle {
    double size = 11;            // points
    bool right_to_left = false;  // base direction; lines align to the right
    std::vector<int> fonts;      // output font indices in fallback order
    std::uint32_t span = 0;      // source offset of the paragraph's text
};

// Breaks paragraphs into lines: CR, LF and CR LF end a line, the Unicode line-breaking rules
// give the other places (no hyphenation; a word wider than the line is cut between
// clusters), each character cluster takes the first font that has all its characters, and
// each line is put in visual order by the Unicode bidirectional algorithm. Holds the ICU
// iterators so that they are opened once per rendering, not once per paragraph.
class ParagraphLayout {
  public:
    static Result<ParagraphLayout> create(OutputFaces const& faces);
    ~ParagraphLayout();
    ParagraphLayout(ParagraphLayout&&) noexcept;
    ParagraphLayout(ParagraphLayout const&) = delete;
    ParagraphLayout& operator=(ParagraphLayout const&) = delete;
    ParagraphLayout& operator=(ParagraphLayout&&) = delete;

    // The lines of the text at the given width (points). The empty text gives no line.
    Result<std::vector<LaidLine>> lay_out(std::string_view text, ParagraphStyle const& style,
                                          double width);

  private:
    struct Iterators;
    explicit ParagraphLayout(OutputFaces const& faces);
    Result<void> lay_out_piece(std::string_view piece, ParagraphStyle const& style, double width,
                               std::vector<LaidLine>& lines);
    OutputFaces const* m_faces;
    std::unique_ptr<Iterators> m_iterators;
};

}  // namespace tamsel::output
