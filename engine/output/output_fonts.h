#pragma once

#include <array>
#include <string_view>

namespace tamsel::output {

// One of the fonts compiled into the program for study documents.
struct OutputFont {
    std::string_view family;  // "Noto Sans", ...
    std::string_view bytes;   // the whole TrueType file
};

// The three output fonts in their fixed order; the index (the script class of the text the
// font serves) names them in the files' entries and styles: 0 Noto Sans, 1 Noto Sans Hebrew,
// 2 Noto Sans Syriac. The bytes live for the whole program.
std::array<OutputFont, 3> const& output_fonts();

}  // namespace tamsel::output
