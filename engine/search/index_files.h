#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/files.h"

namespace tamsel {

// What the per-module index files (the search index and the Strong's word index) share:
// their file names, the stamp that tells whether a file is still current, and the
// temporary file each one is built in.

// SipHash-1-3 with both keys zero over the module path taken piece by piece: the pieces
// between "/" separators without the separators (a "." piece right after a separator is
// skipped), then an 8-byte little-endian count that adds each piece's length and rotates
// right by two. Paths that differ only in repeated separators share a hash; letter case is
// not folded.
std::uint64_t module_path_hash(std::string_view path);

// prefix + the hash in lower-case hexadecimal without leading zeros + ".sqlite", for example
// "search-1a2b3c4d5e6f7081.sqlite".
std::string index_file_name(std::string_view prefix, std::string_view module_path);

// "path:size:SystemTime { intervals: N }:" + suffix, N counting 100-nanosecond intervals of
// the file's last-write time since 1601-01-01 UTC. Any change of the path text, the size or
// the time changes it. Fails with the system's error when the file cannot be looked at.
Result<std::string> module_file_stamp(std::string_view module_path, std::string_view suffix);

// A new, empty file ".tmp" + six random letters and digits in `folder`, created exclusively
// and drawn again while the name exists. It is deleted when dropped unless persisted.
Result<platform::TemporaryFile> create_index_temporary(std::filesystem::path const& folder);

}  // namespace tamsel
