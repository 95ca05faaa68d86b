#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"
#include "engine/document_reader/reader_host.h"
#include "engine/documents/library_database.h"

namespace tamsel {

// Page texts are tokenised in pieces of at most this many bytes (cut between tokens), which
// bounds the tokenizer's working text.
inline constexpr std::size_t word_piece_limit = 1048576;
// With priority "low" the pass rests this long after each document it stores.
inline constexpr std::chrono::milliseconds low_priority_pause{25};

inline constexpr char const* file_missing_text = "File is missing";

// The paths a pass found, in byte order without repeats, and the sources it could not
// reach, in the order met.
using FoundSet = std::set<std::string>;
struct Problem {
    std::string path;
    std::string message;
};
using ProblemList = std::vector<Problem>;

// A path as the library keys it: its bytes with invalid UTF-8 replaced by U+FFFD.
std::string path_text(std::filesystem::path const& path);

// "{size}:{time}", the time as its distance from 1970 in the largest unit that has a whole
// part ("86.25s", "1.5ms", "0ns"), with a "-" in front for times before 1970.
std::string document_stamp(std::uint64_t size, std::int64_t seconds, std::uint32_t nanoseconds);

// Adds every file below `folder` to `found`. Symbolic links, FIFOs, sockets, devices and
// entries whose name begins ".partial-" are left out; a folder or entry that cannot be
// read becomes a problem. Does not fail.
void walk_library_folder(std::filesystem::path const& folder, FoundSet& found,
                         ProblemList& problems);

// One indexing pass over the library's sources: reads new and changed documents through the
// reader host, stores each with its pages, words, vocabulary and verse mentions in one
// transaction, removes the rows of documents that are gone and records the sources it could
// not reach. A document that cannot be read only gets its status. Ends quietly, keeping
// what it stored, when the stored options change under it. Fails on database errors and on
// a page cache that cannot be removed.
Result<void> check_library_folders(Library& library, ReaderLaunch const& launch = {});

}  // namespace tamsel
