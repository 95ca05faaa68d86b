#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "engine/document_reader/reader_host.h"
#include "engine/document_reader/request.h"
#include "engine/documents/library_database.h"
#include "engine/reference/verse_ref.h"
#include "engine/search/library_search.h"
#include "engine/search/query.h"

namespace tamsel {

inline constexpr char const* page_no_longer_indexed_text = "Document page is no longer indexed";
inline constexpr char const* document_has_text_view_text = "This document has a text view";
inline constexpr char const* numbering_not_known_text =
    "Numbering correspondence is not known for this Bible; matching the printed reference.";

// The most hits one page search returns; a limit of 0 counts as 1.
inline constexpr std::uint64_t page_search_limit = 500;

// The pages that cite a verse, and a message when the verse's numbering could not be
// brought into the library's.
struct CitingPages {
    std::vector<PageHit> hits;
    std::optional<std::string> message;
};

// Every query below leaves out the rows of hidden built-in documents and writes nothing.

// The pages matching the query's text, kind, excluded words and accent choice, best first,
// through the search's own expression builder over the library's vocabulary.
Result<std::vector<PageHit>> search_library_pages(Library& library, Query const& query);

// A document's stored pages in page order; an unknown path gives none.
Result<std::vector<document_reader::Page>> read_page_texts(Library& library, std::string_view path);

// The verses a page cites, by book code, chapter and first verse, without repeats.
Result<std::vector<VerseRef>> list_page_references(Library& library, std::string_view path,
                                                   std::uint32_t page);

// The pages citing a verse of the scheme `scheme`, taken to the library's "eng" numbering.
Result<CitingPages> pages_citing_verse(Library& library, VerseRef const& verse,
                                       std::string_view scheme);

// A stored PDF page drawn by a reader child, as a PNG data URL.
Result<std::string> render_page_image(Library& library, std::string_view path, std::uint32_t page,
                                      ReaderLaunch const& launch = {});

// The recognition languages the reader child finds installed.
Result<std::vector<std::string>> list_ocr_languages(Library& library,
                                                    ReaderLaunch const& launch = {});

// The library's page search as module search's library text search asks for it. Opens the
// data folder's library for each search, so it may be used from any thread.
class LibraryPageSearch final : public LibraryPages {
  public:
    explicit LibraryPageSearch(std::filesystem::path data_folder)
        : m_data_folder(std::move(data_folder)) {}
    Result<std::vector<PageHit>> search_pages(Query const& query) override;

  private:
    std::filesystem::path const m_data_folder;
};

}  // namespace tamsel
