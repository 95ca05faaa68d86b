#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string_view>
#include <utility>

#include "app/book_downloads/catalog/catalog_entry.h"
#include "base/result.h"
#include "engine/library/module_content.h"

namespace tamsel::book_downloads {

// Limits of one book's verse links: the links read, the entries one link may cover and the
// (entry, target) pairs made in all.
inline constexpr std::size_t sefaria_link_limit = 100'000;
inline constexpr std::size_t sefaria_link_span_limit = 10'001;
inline constexpr std::size_t sefaria_association_limit = 100'000;

// The address of the Creative Commons Attribution 4.0 licence, under which Sefaria's links
// are given.
inline constexpr std::string_view creative_commons_by_address =
    "https://creativecommons.org/licenses/by/4.0/";

// Each entry's key with its position in the content's entry list; of two entries with one
// key the later wins. The keys are views of the entries' own keys.
using EntryIndex = std::map<std::string_view, std::size_t>;

EntryIndex build_entry_index(ModuleContent const& content);

// The positions of the entry keyed by `anchor`, or else the smallest and largest position
// of the entries whose keys begin with the anchor and ':'; nothing when there are none.
std::optional<std::pair<std::size_t, std::size_t>> find_entry_range(EntryIndex const& index,
                                                                    std::string_view anchor);

// Adds Sefaria's verse links, kept beside the book file as "{stem}.links.json", to the
// entries they are anchored at, as `ref` elements, and records the links file in the
// module's source and licence.
Result<void> apply_verse_links(ModuleContent& content, CatalogEntry const& entry,
                               std::filesystem::path const& book_file);

// The same from the links file's bytes.
Result<void> apply_verse_links_text(ModuleContent& content, CatalogEntry const& entry,
                                    std::string_view links);

}  // namespace tamsel::book_downloads
