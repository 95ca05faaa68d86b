#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "engine/library/modules.h"
#include "engine/reference/verse_ref.h"
#include "engine/study/study_actions.h"

namespace tamsel {

inline constexpr char const* choose_two_to_six_text = "Choose two to six Bibles";
inline constexpr char const* comparison_requires_bibles_text = "Comparison requires Bibles";

// One row of an alignment: a verse, the key of the Bible in whose numbering it is counted,
// and one column per Bible asked for, in the order asked.
struct AlignedRow {
    VerseRef reference;
    std::string origin;
    std::vector<BibleColumn> columns;
};

// One chapter of two to six Bibles side by side, one row per verse even where the Bibles
// number their verses differently, in reading order. `base_key` names the Bible being read, in
// whose numbering `reference` gives the book and chapter; a column verse with no
// counterpart there gets a row of its own in its Bible's numbering. Rows where no column has
// a verse are left out. The caller holds the catalogue's lock.
Result<std::vector<AlignedRow>> align_bibles(Modules& modules, std::string_view base_key,
                                             VerseRef const& reference,
                                             std::vector<std::string> const& columns);

}  // namespace tamsel
