#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "engine/documents/library_database.h"
#include "engine/search/library_search.h"

namespace tamsel::assistant {

// The library's page reads that the assistant needs, over the question's own connection to
// library.sqlite. Hidden built-in documents are never returned.

struct Page {
    std::uint32_t number = 0;
    std::string text;
    bool machine_read = false;
};

// The document's indexed pages in page order; empty when it is not indexed.
Result<std::vector<Page>> read_page_texts(Library& library, std::string_view path);

// The library's page search: the query parsed into a match expression over the `words`
// table, best first, the limit clamped to 1..500.
class LibraryStorePages final : public LibraryPages {
  public:
    explicit LibraryStorePages(Library& library) : m_library(library) {}
    Result<std::vector<PageHit>> search_pages(Query const& query) override;

  private:
    Library& m_library;
};

}  // namespace tamsel::assistant
