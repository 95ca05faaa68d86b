/*
 * Wraps a plain text in an otherwise default query, so the kind stays "all" and the text goes on
 * untrimmed.
 */
#include "engine/search/library_search.h"

#include "base/text.h"

namespace tamsel {

Result<std::vector<PageHit>> search_library_text(LibraryPages* library, std::string_view text) {
    if (trim(text).empty() || !library)
        return std::vector<PageHit>{};
    Query query;
    query.text = std::string(text);
    query.limit = library_search_limit;
    return library->search_pages(query);
}

}  // namespace tamsel
