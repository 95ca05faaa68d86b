#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "engine/library/module_catalog.h"

namespace tamsel {

// One `w` element of a stored markup fragment: the text inside it (`element_text`), its
// `lemma` attribute and its `strong` attribute, both empty when absent.
struct MarkupWord {
    std::string form;
    std::string lemma;
    std::string strong;
};

// The `w` elements of a markup fragment in document order (an element inside another counts
// on its own, and its text also counts for the outer one). Fails with the XML reader's
// message.
Result<std::vector<MarkupWord>> markup_w_elements(std::string_view markup);

// "strong-" + the path hash + ".sqlite" in `folder`.
std::filesystem::path strong_index_path(std::filesystem::path const& folder,
                                        std::string_view module_path);

// The word study of one Strong's number ("G" or "H" and ASCII digits, taken exactly as
// written) over every Bible of `modules`, or over the Bible `only_key` alone:
// {"entry": the given lexicon text, "bibles": [{"key","title","tagged","forms","lemmas",
// "references"}...]} in the order of the list. Each Bible's word index in `folder` is reused
// while its stamp matches the module file, else built beside and moved into place. Uses no
// lock and no open module of the catalogue, so it may run on a copy of the catalogue while
// the catalogue serves others. The first failure of any Bible fails the whole study.
Result<json::Ordered> strong_word_index(std::vector<InstalledModule> const& modules,
                                        std::string_view entry, std::string_view number,
                                        std::filesystem::path const& folder,
                                        std::optional<std::string_view> only_key);

}  // namespace tamsel
