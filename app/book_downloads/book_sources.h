#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "base/result.h"

namespace tamsel::book_downloads {

// Where the four book sources live: each an https address without a path. Real use takes
// the standard hosts and the system's certificate store. A test harness may name a file of
// loopback addresses and its own certificate authority in TAMSEL_TEST_SOURCES; such a file
// is refused unless every address is on 127.0.0.1, so the variable can never send book
// requests anywhere else.
struct BookSources {
    std::string library;    // the book-library server: catalogue, book files, checksums
    std::string crosswire;  // CrossWire's module archive
    std::string ebible;     // eBible's site
    std::string sefaria;    // Sefaria's text interface
    // A certificate file trusted besides the system's store; tests only.
    std::optional<std::filesystem::path> certificate_authority;

    static BookSources standard();

    // The standard sources, or those of the file that TAMSEL_TEST_SOURCES names.
    static Result<BookSources> from_environment();

    // A test sources file: a JSON object with the string members "library", "crosswire",
    // "ebible", "sefaria" (each "https://127.0.0.1" with an optional port) and
    // "certificate_authority" (a path).
    static Result<BookSources> read_test_file(std::filesystem::path const& file);
};

}  // namespace tamsel::book_downloads
