#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tamsel::testing {

// A small Bible module as our own library would serve it: two verses of Ruth and one of
// Genesis (Genesis listed second, so the module's own book order decides the first verse),
// written by the module writer below `root`. Returns the file's path.
std::filesystem::path write_library_bible(std::filesystem::path const& root, std::string const& id);

// Runs SQL on a module file outside the program, as a hostile source could have.
void run_sql(std::filesystem::path const& file, std::string const& sql);

// Where bibledit-data keeps the World English Bible in USFM, one file a book.
inline constexpr char const* web_usfm_folder = "/usr/share/bibledit/demo";

// An eBible-style archive of three books of that Bible (Obadiah, Philemon and 3 John) at
// its root, with a clear-signed "signature.txt.asc" listing them. With `altered` one book's
// bytes change after the list was made.
std::string ebible_archive(bool altered = false);

}  // namespace tamsel::testing
