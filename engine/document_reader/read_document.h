#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "engine/document_reader/request.h"

namespace tamsel::document_reader {

// All page text of one document together, in UTF-8 bytes.
inline constexpr std::size_t extracted_text_limit = 33554432;
// A PDF page with a picture and fewer characters than this is recognised instead.
inline constexpr std::size_t short_page_characters = 80;

// Whether a file name is a README: "readme", or longer and beginning "readme.", in any ASCII
// letter case. Such files are read as plain text whatever their extension.
bool is_readme_name(std::filesystem::path const& path);

// The part of the file name after its last dot, lower-cased; nothing for a name without one
// ("notes", ".profile", ".."), empty for a name ending in a dot or not valid UTF-8.
std::optional<std::string> document_extension(std::filesystem::path const& path);

// The page cache folder of all versions of one document: the version-5 UUID (URL namespace)
// of its path text, in lower-case hyphenated form, under the cache root.
std::filesystem::path page_cache_document_folder(std::filesystem::path const& cache_root,
                                                 std::string const& document_path);

// The page cache folder of one version of a PDF under the cache root: a folder named by the
// document path, holding a folder named by the file's size and time and the recognition
// choice. `modified_intervals` counts 100-nanosecond intervals since 1601.
std::filesystem::path page_cache_folder(std::filesystem::path const& cache_root,
                                        std::string const& document_path, std::uint64_t size,
                                        std::uint64_t modified_intervals, bool recognition,
                                        std::string const& languages);

// Reads the request's document into pages by its kind. A PDF is read page by page through
// the page cache, with the progress file rewritten after each page and the stored library
// options compared before each page.
Result<std::vector<Page>> read_document(Request const& request);

}  // namespace tamsel::document_reader
