#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "engine/library/module_catalog.h"
#include "engine/reference/verse_ref.h"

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

// One Bible's part of a word study.
struct BibleWordStudy {
    std::string key;
    std::string title;
    bool tagged = false;                         // whether the Bible tags any word at all
    std::map<std::string, std::uint64_t> forms;  // each form of the word, by byte order
    std::vector<std::string> lemmas;             // in byte order, without repeats
    std::vector<VerseRef> references;            // in the Bible's order, each once

    bool operator==(BibleWordStudy const&) const = default;
};

// A word study: the lexicon text given and each Bible's part.
struct WordStudy {
    std::string entry;
    std::vector<BibleWordStudy> bibles;

    bool operator==(WordStudy const&) const = default;
};

// The word study of one Strong's number ("G" or "H" and ASCII digits, taken exactly as
// written) over every Bible of `modules`, or over the Bible `only_key` alone, in the order of
// the list. Each Bible's word index in `folder` is reused
// while its stamp matches the module file, else built beside and moved into place. Uses no
// lock and no open module of the catalogue, so it may run on a copy of the catalogue while
// the catalogue serves others. The first failure of any Bible fails the whole study.
Result<WordStudy> strong_word_index(std::vector<InstalledModule> const& modules,
                                    std::string_view entry, std::string_view number,
                                    std::filesystem::path const& folder,
                                    std::optional<std::string_view> only_key);

}  // namespace tamsel
