#pragma once

#include <atomic>
#include <filesystem>
#include <string_view>

#include "base/result.h"

namespace tamsel::book_downloads {

// Limits of a downloaded book archive: the entries its directory may list, the expanded
// size one entry may declare and write, and the declared sizes of all entries together.
inline constexpr std::uint64_t book_archive_entry_limit = 9'999;
inline constexpr std::uint64_t book_archive_file_limit = 50'000'000;
inline constexpr std::uint64_t book_archive_total_limit = 150'000'000;

// Expands the ZIP archive at `archive` into `destination`, an existing folder, trusting
// nothing in it: too many entries, too large a declared or actual size, links and names
// that could leave the destination are refused, and no file is ever replaced. The cancel
// flag is read before each entry. On failure what was written so far stays; the caller
// removes its work folder.
Result<void> unpack_book_zip(std::filesystem::path const& archive,
                             std::filesystem::path const& destination,
                             std::atomic<bool> const& cancel);

// Whether an entry name could reach outside the destination or means something else on
// another system: a NUL, ':' or '\' anywhere, a leading "/", or a ".." that climbs above
// the start.
bool is_unsafe_book_name(std::string_view name);

}  // namespace tamsel::book_downloads
