#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "engine/search/query.h"

namespace tamsel {

// One page of a library document that a search found, with the first 250 characters of its
// text.
struct PageHit {
    std::string path;
    std::uint32_t page = 0;
    std::string text;
    bool machine_read = false;
};

// The document library's page search, as the library provides it over its own database:
// the pages matching the query's expression, best first, at most the query's limit.
class LibraryPages {
  public:
    virtual ~LibraryPages() = default;
    virtual Result<std::vector<PageHit>> search_pages(Query const& query) = 0;
};

// The most page hits one library text search returns.
inline constexpr std::uint64_t library_search_limit = 500;

// The library's page hits for a plain text, at most 500, best first. A text of white space
// only answers an empty list without asking the library, and so does a program without a
// document library (`library` null): an empty library finds nothing.
Result<std::vector<PageHit>> search_library_text(LibraryPages* library, std::string_view text);

}  // namespace tamsel
