#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "engine/library/chapter_verse.h"
#include "engine/library/modules.h"
#include "engine/reference/verse_ref.h"

namespace tamsel {

inline constexpr char const* study_failed_text = "Study query failed";
inline constexpr char const* unknown_study_action_text = "Unknown study action";

// One request of a study pane. What `key`, `reference` and `query` mean depends on the
// action.
struct StudyRequest {
    std::string action;
    std::string key;
    VerseRef reference;
    std::string query;

    // An object with the four keys (others ignored) or an array of exactly the four values.
    static Result<StudyRequest> from_json(json::Value const& value);
};

// True for the two actions that answer from the Strong's word index: "words" and
// "occurrences".
bool is_word_study_action(std::string_view action);

// Answers one study request over the catalogue, whose lock the caller holds for the whole
// call. Only the word studies write, and only their own index files in `study_folder`. An
// action either answers whole or fails whole.
Result<json::Ordered> study_action(Modules& modules, StudyRequest const& request,
                                   std::filesystem::path const& study_folder);

// `reference`, counted in the numbering of the listed module `from`, in the numbering of the
// listed module `to`: itself when both name the same versification text or either scheme is
// unknown, else the verses the schemes map it to (possibly none). Fails with "This module is
// no longer installed" when either key is not listed.
Result<std::vector<VerseRef>> map_between(Modules& modules, std::string_view from,
                                          std::string_view to, VerseRef const& reference);

// The verses that overlap the range from `verse` to `end_verse` (or to `verse` alone); with
// neither, all of them, in their order.
std::vector<ChapterVerse> keep_overlapping_verses(std::vector<ChapterVerse> verses,
                                                  std::optional<std::uint32_t> verse,
                                                  std::optional<std::uint32_t> end_verse);

// The column of one Bible: {"key","title","verses","message"}.
json::Ordered bible_column(std::string_view key, std::string_view title,
                           std::vector<ChapterVerse const*> const& verses,
                           std::optional<std::string> const& message);

// Adds to `taken` the verses of `read` that cover `passage` (its part too, when it has one),
// skipping verses already taken.
void take_covering(std::vector<ChapterVerse> const& read, VerseRef const& passage,
                   std::vector<ChapterVerse const*>& taken);

}  // namespace tamsel
