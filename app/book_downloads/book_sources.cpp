/*
 * Chooses the addresses that book operations use: the fixed public hosts, or those of a test file
 * when the environment variable is set.
 */
#include "app/book_downloads/book_sources.h"

#include <cstdlib>

#include "platform/test_sources.h"

namespace tamsel::book_downloads {

BookSources BookSources::standard() {
    return {
        .library = "https://books.orvelletamsel.org",
        .crosswire = "https://crosswire.org",
        .ebible = "https://ebible.org",
        .sefaria = "https://www.sefaria.org",
        .certificate_authority = std::nullopt,
    };
}

Result<BookSources> BookSources::from_environment() {
    char const* file = std::getenv(platform::test_sources_variable);
    if (!file)
        return standard();
    // A file that is named but unusable is an error; there is no fall back to the standard hosts.
    return with_context(read_test_file(file),
                        std::string(platform::test_sources_variable) + " names an unusable file");
}

Result<BookSources> BookSources::read_test_file(std::filesystem::path const& file) {
    // The addresses are read back by position in this list of names, so index 0 is library and
    // index 3 is sefaria; change both together.
    auto read = TRY(platform::read_test_sources(file, {"library", "crosswire", "ebible", "sefaria"},
                                                "test sources"));
    return BookSources{
        .library = std::move(read.addresses[0]),
        .crosswire = std::move(read.addresses[1]),
        .ebible = std::move(read.addresses[2]),
        .sefaria = std::move(read.addresses[3]),
        .certificate_authority = std::move(read.certificate_authority),
    };
}

}  // namespace tamsel::book_downloads
