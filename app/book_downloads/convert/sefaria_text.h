#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/book_downloads/catalog/catalog_entry.h"
#include "app/book_downloads/convert/json_tree.h"
#include "base/result.h"
#include "engine/library/module_content.h"

namespace tamsel::book_downloads {

// Title prefixes of the two Aramaic Targum series in Sefaria's index, on the Torah (the
// translator and a space) and on the Prophets; what follows them names the book.
inline constexpr std::string_view sefaria_torah_targum_prefix = "Onkelos ";
inline constexpr std::string_view sefaria_prophets_targum_prefix = "Targum Jonathan on ";
// The kind label of Targum titles in the index.
inline constexpr std::string_view sefaria_targum_label = "Targum";

// Turns a downloaded Sefaria version document into a module: checks that it is the edition
// and licence the entry promised, chooses the kind (a Bible book, a commentary or Targum on
// one book, otherwise topics), and converts its text. The caller overwrites the catalogue
// fields of the metadata afterwards.
Result<ModuleContent> convert_sefaria_book(CatalogEntry const& entry,
                                           std::filesystem::path const& book_file);

// The same from the document's bytes.
Result<ModuleContent> convert_sefaria_document(CatalogEntry const& entry, std::string_view text);

// Converts one value of a version's "text" and everything below it. `path` holds the 1-based
// array positions from the root to `node`. With a book every leaf becomes a verse, with a
// base book a commentary record, with neither an entry keyed by `prefix` and the positions.
Result<void> convert_sefaria_text(JsonTree const& tree, std::uint32_t node,
                                  std::vector<std::uint32_t>& path, ModuleContent& content,
                                  std::optional<std::string_view> book,
                                  std::optional<std::string_view> base, std::string const& prefix,
                                  bool talmud);

// Sefaria's English references read "II Kings"; the reference parser wants "2 Kings".
std::string sefaria_reference_text(std::string_view text);

// The reference text that a `ref` element of a Sefaria book targets: "GEN 1:1", verse 1
// when the reference names a chapter alone.
std::string sefaria_target_text(std::string_view book, std::uint32_t chapter,
                                std::optional<std::uint32_t> verse);

// A space and the `ref` element to `target` that a link adds to a record's markup, its text
// the reference as Sefaria wrote it.
std::string sefaria_ref_element(std::string_view target, std::string_view written);

}  // namespace tamsel::book_downloads
