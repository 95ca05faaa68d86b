/*
 * Turns Sefaria's book index into title entries to choose from, and a chosen title's version list
 * into downloadable editions. The index is walked as a tree, with a node's contents handled before
 * its own title, and the collected entries are then sorted and stripped of repeats. A title entry
 * gets no address; the edition step copies it and sets the id, address, licence and language of
 * each free edition, working from the title kept in source_id. Whether a title names a Bible book
 * counts twice: it is one of the grounds for offering the title, and it decides whether its
 * editions get a links address.
 */
#include "app/book_downloads/catalog/sefaria_index.h"

#include <algorithm>

#include "app/book_downloads/catalog/crosswire_list.h"
#include "app/book_downloads/catalog/url_text.h"
#include "base/digest.h"
#include "engine/import/import_source.h"
#include "engine/reference/books.h"

namespace tamsel::book_downloads {

namespace {

// Edition ids are cut here before the hash is appended, so that an id stays short enough for
// a file name whatever the titles hold.
constexpr std::size_t edition_slug_limit = 100;
// With the cut slug, one hyphen and these digits, an edition id is at most 100 + 1 + 12 = 113
// characters.
constexpr std::size_t edition_hash_digits = 12;

bool has(std::vector<std::string> const& items, std::string_view wanted) {
    return std::ranges::find(items, wanted) != items.end();
}

// The slug in the id loses punctuation and case, so source_id keeps the title as written:
// parse_sefaria_editions builds addresses and hashes from it.
CatalogEntry title_entry(std::string const& title, std::string kind_label) {
    CatalogEntry entry;
    entry.id = "sefaria-title-" + import::module_slug(title);
    entry.name = title;
    entry.language = "Choose an edition";
    entry.direction = "ltr";
    entry.kind = std::move(kind_label);
    entry.source = sefaria_source;
    entry.licence = "Choose an edition to check its licence";
    entry.size_note = "Size not supplied by source";
    entry.source_id = title;
    return entry;
}

// The caller must have checked that "title" is a string, because get_ref is used here without a
// test.
void offer_title(json::Value const& node, Catalogue& entries) {
    auto const& title = node["title"].get_ref<std::string const&>();
    std::vector<std::string> categories;
    if (auto found = node.find("categories"); found != node.end())
        categories = json_string_items(*found);
    bool commentary = title.starts_with(sefaria_commentary_prefix);
    bool offered = book_label(title) || has(categories, "Midrash") || has(categories, "Targum") ||
                   has(categories, "Talmud") || commentary;
    if (!offered)
        return;
    // The first match wins, so a title in both Talmud and Midrash is labelled Talmud. The last
    // case is reached only when book_label alone let the title in.
    std::string label = has(categories, "Talmud")    ? "Talmud"
                        : has(categories, "Midrash") ? "Midrash"
                        : commentary                 ? std::string(sefaria_commentary_label)
                        : has(categories, "Targum")  ? "Targum"
                                                     : "Tanakh";
    entries.push_back(title_entry(title, std::move(label)));
}

std::optional<std::string> string_member(json::Value const& object, char const* key) {
    if (!object.is_object())
        return std::nullopt;
    auto found = object.find(key);
    if (found == object.end() || !found->is_string())
        return std::nullopt;
    return found->get<std::string>();
}

}  // namespace

std::optional<std::string_view> book_label(std::string_view title) {
    // "II Samuel" becomes "2 Samuel" and "I Samuel" becomes "1 Samuel". The space belongs to each
    // prefix, so a title such as "Isaiah" is left as it is.
    std::string text(title);
    if (text.starts_with("II "))
        text = "2 " + text.substr(3);
    else if (text.starts_with("I "))
        text = "1 " + text.substr(2);
    return resolve_book(text);
}

void parse_sefaria_index(json::Value const& node, Catalogue& entries) {
    if (node.is_array()) {
        for (auto const& element : node)
            parse_sefaria_index(element, entries);
        return;
    }
    if (!node.is_object())
        return;
    // A node may hold both contents and a title. The entries below it are appended first, which
    // matters when ids repeat, since the earliest entry is the one kept.
    if (auto contents = node.find("contents"); contents != node.end())
        parse_sefaria_index(*contents, entries);
    if (auto title = node.find("title"); title != node.end() && title->is_string())
        offer_title(node, entries);
}

Result<Catalogue> parse_sefaria_list(std::string_view body) {
    // A member repeated within one object does not fail the parse; its last value counts.
    auto index = TRY(json::parse(body, {.duplicates = json::Duplicates::KeepLast}));
    if (!index.is_array())
        return failure("Sefaria changed its book list");
    Catalogue entries;
    for (auto const& node : index)
        parse_sefaria_index(node, entries);
    // unique drops only neighbours, so equal ids must first be brought together. The stable sort
    // keeps index order among them, so the first one found survives.
    std::ranges::stable_sort(entries, {}, &CatalogEntry::id);
    auto repeated = std::ranges::unique(entries, {}, &CatalogEntry::id);
    entries.erase(repeated.begin(), repeated.end());
    if (entries.empty())
        return failure("Sefaria changed its book list");
    return entries;
}

Result<Catalogue> parse_sefaria_editions(CatalogEntry const& title, std::string_view body,
                                         std::string_view sefaria) {
    auto versions = TRY(json::parse(body, {.duplicates = json::Duplicates::KeepLast}));
    if (!versions.is_array())
        return failure("Sefaria changed its edition list");
    bool bible_book = book_label(title.source_id).has_value();
    Catalogue editions;
    for (auto const& version : versions) {
        // The licence is tested before the title and language, so a version that is not free is
        // skipped even when those are missing, while a free one without them fails the whole list.
        auto licence = string_member(version, "license").value_or("");
        if (!is_free_licence(licence))
            continue;
        auto version_title = string_member(version, "versionTitle");
        if (!version_title)
            return failure("Missing edition title");
        auto language = string_member(version, "language");
        if (!language)
            return failure("Missing edition language");

        // The copy carries over the kind, source, source_id and size note; the fields below
        // replace the rest.
        CatalogEntry edition = title;
        auto slug =
            "sefaria-" + import::module_slug(title.name + "-" + *language + "-" + *version_title);
        // The slug is ASCII, so cutting at a byte cannot split a character. The hash covers the
        // uncut texts, so two editions that differ only beyond the cut still get different ids.
        slug.resize(std::min(slug.size(), edition_slug_limit));
        auto hash = sha256_hex(title.source_id + "|" + *language + "|" + *version_title);
        edition.id = slug + "-" + hash.substr(0, edition_hash_digits);
        edition.name = title.name + " \u2014 " + *version_title;
        edition.language = string_member(version, "actualLanguage").value_or(*language);
        // The direction follows the "language" member, even when "actualLanguage" supplies the
        // language shown.
        edition.direction = *language == "he" ? "rtl" : "ltr";
        edition.licence = licence;
        edition.version = *version_title;
        edition.url = TRY(append_path_segment(
            std::string(sefaria) + "/download/version",
            title.source_id + " - " + *language + " - " + *version_title + ".json"));
        if (!bible_book) {
            // The query must be added after the segment, because append_path_segment refuses a
            // base that contains "?". The result ends in "?with_text=0&category=Tanakh".
            auto links =
                TRY(append_path_segment(std::string(sefaria) + "/api/links", title.source_id));
            edition.links_url =
                links + "?" + form_encode({{"with_text", "0"}, {"category", "Tanakh"}});
        }
        editions.push_back(std::move(edition));
    }
    return editions;
}

}  // namespace tamsel::book_downloads
