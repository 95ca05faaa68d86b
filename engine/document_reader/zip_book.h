#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "engine/document_reader/request.h"

struct zip;

namespace tamsel::document_reader {

// An archive is tested against these before any entry is read.
inline constexpr std::uint64_t zip_entry_limit = 10000;
inline constexpr std::uint64_t zip_expanded_limit =
    33554432;  // declared sizes together, and one entry

// The pages of an EPUB book (one a chapter of its reading order) or, for the kind "docx", of a
// DOCX document (one a stretch between hard page breaks).
Result<std::vector<Page>> read_zip_book(std::filesystem::path const& path, std::string_view kind);

// One entry by its exact name, expanded up to the limit and decoded as text.
Result<std::string> read_zip_entry_text(zip* archive, std::string const& name);

}  // namespace tamsel::document_reader
