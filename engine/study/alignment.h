#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "engine/library/modules.h"
#include "engine/reference/verse_ref.h"

namespace tamsel {

inline constexpr char const* choose_two_to_six_text = "Choose two to six Bibles";
inline constexpr char const* comparison_requires_bibles_text = "Comparison requires Bibles";

// One chapter of two to six Bibles side by side, one row per verse even where the Bibles
// number their verses differently: [{"reference","origin","columns":[{"key","title",
// "verses","message"}...]}...] in reading order. `base_key` names the Bible being read, in
// whose numbering `reference` gives the book and chapter; a column verse with no
// counterpart there gets a row of its own in its Bible's numbering. Rows where no column has
// a verse are left out. The caller holds the catalogue's lock.
Result<json::Ordered> align_bibles(Modules& modules, std::string_view base_key,
                                   VerseRef const& reference,
                                   std::vector<std::string> const& columns);

}  // namespace tamsel
