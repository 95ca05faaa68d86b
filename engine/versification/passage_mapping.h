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

class Versification;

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

// A verse counted in one scheme, in the numbering of another.
struct SchemeMapping {
    std::vector<VerseRef> verses;
    bool schemes_known = true;  // false when either scheme could not be resolved
};

// `verse`, counted in the scheme named by the text `from`, in the scheme named by `to`: the
// verses the schemes map it to (possibly none). The same text on both sides keeps the verse
// and is resolved once, only to say whether it is known. When either text names no scheme,
// the verse is kept as printed and `schemes_known` is false; what that means is the caller's.
SchemeMapping map_between_schemes(std::string_view from, std::string_view to,
                                  VerseRef const& verse);

// The same over schemes the caller has resolved already (nothing for a text that names
// none), for callers that map many verses between a few schemes.
SchemeMapping map_between_schemes(Versification const* from, Versification const* to,
                                  VerseRef const& verse);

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
