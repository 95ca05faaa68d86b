#pragma once

#include <vector>

#include "base/result.h"
#include "engine/output/font_face.h"
#include "engine/output/page_model.h"
#include "engine/output/typst_parser.h"

namespace tamsel::output {

// Lays the document out into pages: paragraphs and blocks one below the other with 1.2em
// between them, lines 0.8em apart (the leading setting), grids of equal columns whose rows
// break across pages, each cell flowing on from page to page. A page frame holds one group
// per block (per piece of a block on that page); a grid row's piece is a group of cell
// groups. Fails when the source names a font that is not one of the output fonts.
Result<std::vector<Frame>> lay_out_document(SourceDocument const& document,
                                            OutputFaces const& faces);

}  // namespace tamsel::output
