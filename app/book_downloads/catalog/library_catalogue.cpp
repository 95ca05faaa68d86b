#include "app/book_downloads/catalog/library_catalogue.h"

#include <algorithm>
#include <array>

#include "base/text.h"
#include "engine/library/module_metadata.h"

namespace tamsel::book_downloads {

namespace {

// A module's languages that read from right to left, compared as written.
constexpr std::array<std::string_view, 6> right_to_left_languages{"he",  "ar",  "fa",
                                                                  "hbo", "syr", "arc"};

bool is_usable_id(std::string_view id) {
    return !id.empty() && std::ranges::all_of(id, [](char c) {
        return c == '-' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z');
    });
}

bool is_sha256_text(std::string_view text) {
    return text.size() == 64 && std::ranges::all_of(text, [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
           });
}

// A string member of an object, or nothing when it is missing or of another type.
std::optional<std::string> string_member(json::Value const& object, char const* key) {
    auto found = object.find(key);
    if (found == object.end() || !found->is_string())
        return std::nullopt;
    return found->get<std::string>();
}

bool is_blank(std::string_view text) {
    return trim(text).empty();
}

std::string compose_notes(json::Value const& module) {
    std::string notes = string_member(module, "verification").value_or("");
    if (auto section = string_member(module, "section"); section && !is_blank(*section))
        notes = *section + "\n" + notes;
    if (auto warnings = module.find("warnings"); warnings != module.end() && warnings->is_array()) {
        std::string joined;
        for (auto const& warning : json_string_items(*warnings)) {
            if (!joined.empty())
                joined += "; ";
            joined += warning;
        }
        if (!joined.empty())
            notes += "\nConversion notes from our library: " + joined;
    }
    return notes;
}

Result<CatalogEntry> read_module(json::Value const& module, std::string const& converter_revision,
                                 std::string_view library) {
    if (!module.is_object())
        return failure("Our library listed a book without an identity");
    auto id = string_member(module, "id");
    if (!id)
        return failure("Our library listed a book without an identity");
    if (!is_usable_id(*id))
        return failure("Our library listed a book with an unusable identity");
    auto kind = string_member(module, "kind");
    if (!kind)
        return failure("Our library listed a book without a kind");
    auto folder = kind_folder(*kind);
    if (!folder)
        return failure("Our library listed a book of an unknown kind: " + *kind);
    auto file = string_member(module, "file");
    if (!file)
        return failure("Our library listed a book without a file");
    if (*file != std::string(*folder) + "/" + *id + "." + *kind)
        return failure("Our library's file name disagrees with its book identity");
    auto sha256 = string_member(module, "sha256");
    if (!sha256)
        return failure("Our library listed a book without a checksum");
    if (!is_sha256_text(*sha256))
        return failure("Our library listed a malformed checksum");
    auto name = string_member(module, "name");
    if (!name || is_blank(*name))
        return failure("Our library listed a book without a name");
    auto language = string_member(module, "language");
    if (!language || is_blank(*language))
        return failure("Our library listed a book without a language");
    std::string licence;
    if (auto label = string_member(module, "licence_label"); label && !is_blank(*label))
        licence = *label;
    else if (auto terms = string_member(module, "licence"))
        licence = *terms;
    else
        return failure("Our library listed a book without licence terms");

    CatalogEntry entry;
    entry.id = *id;
    entry.name = *name;
    entry.language = *language;
    entry.direction =
        std::ranges::find(right_to_left_languages, *language) != right_to_left_languages.end()
            ? "rtl"
            : "ltr";
    entry.kind = *kind;
    entry.source = own_library_source;
    entry.licence = licence;
    entry.url = std::string(library) + "/library/" + *file;
    if (auto bytes = module.find("bytes"); bytes != module.end() && bytes->is_number_unsigned())
        entry.size = bytes->get<std::uint64_t>();
    entry.size_note = "Download size reported by our library";
    entry.checksum = ascii_lowercase(*sha256);
    entry.source_id = *id;
    entry.version = converter_revision;
    entry.checksums_url = std::string(library) + "/library/SHA256SUMS.txt";
    entry.file = *file;
    entry.notes = compose_notes(module);
    return entry;
}

}  // namespace

Result<Catalogue> parse_library_catalogue(std::string_view body, std::string_view library) {
    auto catalogue = TRY(json::parse(body, {.duplicates = json::Duplicates::KeepLast}));
    auto const* version = catalogue.is_object() && catalogue.contains("format_version")
                              ? &catalogue["format_version"]
                              : nullptr;
    if (!version || !version->is_number_unsigned() || version->get<std::uint64_t>() != 1)
        return failure("Our library's book list has a new format");
    auto converter_revision = string_member(catalogue, "converter_revision").value_or("");
    auto modules = catalogue.find("modules");
    if (modules == catalogue.end() || !modules->is_array())
        return failure("Our library changed its book list");
    if (modules->empty())
        return failure("Our library's book list is empty or unreadable");
    Catalogue entries;
    entries.reserve(modules->size());
    for (auto const& module : *modules)
        entries.push_back(TRY(read_module(module, converter_revision, library)));
    return entries;
}

}  // namespace tamsel::book_downloads
