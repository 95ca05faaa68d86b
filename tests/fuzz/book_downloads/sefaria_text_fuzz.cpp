// Fuzz target: converting a Sefaria version document must neither crash nor hang on any
// bytes; a failure is always a message, and what converts is of the kind its title names,
// with every record's markup valid.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "app/book_downloads/convert/sefaria_links.h"
#include "app/book_downloads/convert/sefaria_text.h"
#include "base/json.h"
#include "engine/markup/stored_markup.h"

using namespace tamsel::book_downloads;

namespace {

void require(bool holds, char const* what) {
    if (!holds) {
        std::fprintf(stderr, "Sefaria conversion check failed: %s\n", what);
        std::abort();
    }
}

CatalogEntry entry_for(std::string title, std::string kind) {
    CatalogEntry entry;
    entry.id = "sefaria-fuzz";
    entry.name = "Fuzz";
    entry.language = "en";
    entry.kind = std::move(kind);
    entry.source = sefaria_source;
    entry.licence = "Public Domain";
    entry.source_id = std::move(title);
    entry.version = "The Holy Scriptures: A New Translation (JPS 1917)";
    entry.links_url = "https://texts.example/api/links/fuzz";
    return entry;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    std::string_view text(reinterpret_cast<char const*>(data), size);
    // The edition reader keeps the rules and the messages of the program's JSON reader.
    auto const tree = JsonTree::parse(text);
    auto const value = tamsel::json::parse(text);
    require(tree.has_value() == value.has_value(), "both readers accept the same documents");
    if (!tree)
        require(tree.error() == value.error(), "both readers fail with one message");
    // The seeds are Obadiah's editions; the same bytes are also read as a commentary, a
    // Targum, a book of entries and a tractate, and as a links file for what they gave.
    for (auto const& [title, kind] : {std::pair{"Obadiah", "Tanakh"},
                                      {"Rashi on Obadiah", "Rashi"},
                                      {"Aramaic Targum to Obadiah", "Targum"},
                                      {"Berakhot", "Talmud"}}) {
        auto const entry = entry_for(title, kind);
        auto content = convert_sefaria_document(entry, text);
        if (!content) {
            require(!content.error().message().empty(), "a failure has a message");
            continue;
        }
        require(
            !content->verses.empty() || !content->commentary.empty() || !content->entries.empty(),
            "a converted book is not empty");
        for (auto const& verse : content->verses)
            require(tamsel::validate_markup(verse.markup).has_value(), "verse markup is valid");
        for (auto const& record : content->commentary)
            require(tamsel::validate_markup(record.markup).has_value(),
                    "commentary markup is valid");
        for (auto const& article : content->entries)
            require(tamsel::validate_markup(article.markup).has_value(), "entry markup is valid");
        auto linked = apply_verse_links_text(*content, entry, text);
        require(linked || !linked.error().message().empty(), "a links failure has a message");
    }
    return 0;
}
