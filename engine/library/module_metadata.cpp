/*
 * Supplies the rules and defaults for a module's metadata row from two fixed tables. One table
 * pairs each kind with its folder, and the same lookup serves to reject an unknown kind in
 * `validate`. The other lists the text members with their byte limits, so `validate` and callers
 * of `metadata_text_fields` apply the same numbers. `create` takes id, kind and title unchecked,
 * so its result still has to pass `validate`.
 */
#include "engine/library/module_metadata.h"

#include <array>
#include <filesystem>
#include <utility>

#include "base/clock.h"
#include "base/text.h"

namespace tamsel {

namespace {

// The stated size must equal the number of rows: a missing row would be filled with two empty
// views, and `kind_folder` would then accept an empty kind.
constexpr std::array<std::pair<std::string_view, std::string_view>, 9> kind_folder_table{{
    {"bible", "bibles"},
    {"commentary", "commentaries"},
    {"dictionary", "dictionaries"},
    {"lexicon", "lexicons"},
    {"topics", "topics"},
    {"book", "books"},
    {"devotional", "devotionals"},
    {"harmony", "harmonies"},
    {"map", "maps"},
}};

// Plain ranges instead of the locale-dependent library test, so bytes of non-ASCII letters are
// refused under any locale.
bool is_ascii_alphanumeric(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool valid_id(std::string_view id) {
    // The loop below would let an empty id through.
    if (id.empty())
        return false;
    for (char c : id) {
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'))
            return false;
    }
    return true;
}

// Pieces between hyphens of 1 to 8 ASCII letters or digits ("en-GB", "x-klingon").
bool valid_language_tag(std::string_view tag) {
    if (tag.empty())
        return false;
    std::size_t start = 0;
    while (true) {
        auto end = tag.find('-', start);
        // With no hyphen left, `npos` as the length takes the rest. "en-GB" gives "en", then "GB"
        // from offset 3; "en-" gives an empty last piece and is refused.
        auto piece = tag.substr(start, end == std::string_view::npos ? end : end - start);
        if (piece.empty() || piece.size() > 8)
            return false;
        for (char c : piece) {
            if (!is_ascii_alphanumeric(c))
                return false;
        }
        if (end == std::string_view::npos)
            return true;
        start = end + 1;
    }
}

bool has_non_white_space(std::string_view text) {
    return !trim(text).empty();
}

// The order decides which overlong text is reported when several are.
constexpr std::array<MetadataTextField, 11> text_fields{{
    {&ModuleMetadata::id, "id", metadata_text_limit},
    {&ModuleMetadata::kind, "kind", metadata_text_limit},
    {&ModuleMetadata::title, "title", metadata_text_limit},
    {&ModuleMetadata::short_name, "short name", metadata_text_limit},
    {&ModuleMetadata::language, "language", metadata_text_limit},
    {&ModuleMetadata::direction, "direction", metadata_text_limit},
    {&ModuleMetadata::versification, "versification", metadata_versification_limit},
    {&ModuleMetadata::licence, "licence", metadata_licence_limit},
    {&ModuleMetadata::source, "source", metadata_text_limit},
    {&ModuleMetadata::content_version, "content version", metadata_text_limit},
    {&ModuleMetadata::importer_version, "importer version", metadata_text_limit},
}};

}  // namespace

std::span<MetadataTextField const> metadata_text_fields() {
    return text_fields;
}

Error metadata_too_long(std::string_view field, std::size_t limit) {
    return Error("Module " + std::string(field) + " is longer than " + std::to_string(limit) +
                 " bytes");
}

std::span<std::pair<std::string_view, std::string_view> const> kind_folders() {
    return kind_folder_table;
}

// The returned view points into the static table, so it outlives the `kind` passed in.
Result<std::string_view> kind_folder(std::string_view kind) {
    for (auto const& [name, folder] : kind_folder_table) {
        if (name == kind)
            return folder;
    }
    return failure("Unknown module kind: " + std::string(kind));
}

ModuleMetadata ModuleMetadata::create(std::string id, std::string kind, std::string title) {
    ModuleMetadata metadata;
    metadata.id = std::move(id);
    metadata.kind = std::move(kind);
    // Copied before `title` is moved from on the next line.
    metadata.short_name = title;
    metadata.title = std::move(title);
    metadata.language = "und";
    metadata.direction = "ltr";
    metadata.versification = "org";
    metadata.licence = default_licence;
    metadata.content_version = "1";
    auto now = unix_seconds_now();
    // A clock set before 1970 gives a negative time, which the cast would turn into a huge
    // unsigned one; 0 is stored instead.
    metadata.imported_at = now > 0 ? static_cast<std::uint64_t>(now) : 0;
    // Unqualified, the name would mean the member being assigned, not the namespace constant.
    metadata.importer_version = tamsel::importer_version;
    return metadata;
}

Result<void> ModuleMetadata::validate() const {
    // Lengths come first, which also bounds the unknown-kind message below, since it quotes the
    // kind in full. A text of exactly the limit passes.
    for (auto const& field : text_fields) {
        if ((this->*field.member).size() > field.limit)
            return failure(metadata_too_long(field.name, field.limit));
    }
    if (!valid_id(id))
        return failure("Module id must contain lowercase letters, digits and hyphens");
    TRY(kind_folder(kind));
    if (!has_non_white_space(title))
        return failure("Module title is required");
    if (direction != "ltr" && direction != "rtl")
        return failure("Invalid module direction");
    if (!valid_language_tag(language))
        return failure("Invalid language tag");
    return {};
}

// Works on the file name kept in `source`: "a.bblx (e-Sword)" loses its ending, leaves the
// extension "bblx" and so becomes "eng". A second call changes nothing, because "eng" no longer
// begins with "source:".
void ModuleMetadata::fix_esword_versification() {
    static constexpr std::string_view esword_ending = " (e-Sword)";
    if (!versification.starts_with("source:") || kind != "bible" ||
        !source.ends_with(esword_ending))
        return;
    std::filesystem::path file(source.substr(0, source.size() - esword_ending.size()));
    auto extension = file.extension().string();
    // No extension, or a lone full stop as in "a.", leaves nothing to compare.
    if (extension.size() < 2 || !is_valid_utf8(extension))
        return;
    extension.erase(0, 1);  // the leading full stop
    for (std::string_view known : {"bbl", "bblx", "bbli"}) {
        if (equals_ignoring_ascii_case(extension, known)) {
            versification = "eng";
            return;
        }
    }
}

}  // namespace tamsel
