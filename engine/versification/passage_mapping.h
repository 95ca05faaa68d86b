#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "engine/reference/verse_ref.h"

namespace tamsel {

inline constexpr char const* module_not_installed_text = "This module is no longer installed";
inline constexpr char const* numbering_unknown_text =
    "Numbering correspondence is not known for these Bibles; showing the same printed "
    "reference.";
inline constexpr char const* passage_missing_text = "This passage does not exist in this Bible.";

// A reference carried into another module, with a sentence for the reader when the result
// needs one.
struct MappedPassage {
    std::vector<VerseRef> references;
    std::optional<std::string> message;
};

// What passage mapping needs of one installed module.
struct PassageModule {
    std::string_view key;            // the module key (its file's path text)
    std::string_view versification;  // the versification text of its metadata
};

// One stored verse row of the target module: the verse number it starts at, the last verse
// it covers, and its part.
struct CoveringRow {
    std::uint32_t verse;
    std::uint32_t end_verse;
    std::string part;
};

// Reads the target module's rows that cover a verse, as the verse reader does for one
// reference. A failure ends the mapping with that error.
using ReadTargetRows = std::function<Result<std::vector<CoveringRow>>(VerseRef const&)>;

// Carries `verse` of the source module into the target module. A module missing from the
// catalogue is passed as nothing and fails with "This module is no longer installed".
// Schemes that cannot be resolved are not a failure: the verse is kept as printed, with a
// message saying so. Candidates the target module has no row for are dropped; when none
// remain the message says the passage does not exist there.
Result<MappedPassage> map_passage(std::optional<PassageModule> source,
                                  std::optional<PassageModule> target, VerseRef const& verse,
                                  ReadTargetRows const& read_target_rows);

}  // namespace tamsel
