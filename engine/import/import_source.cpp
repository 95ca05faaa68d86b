#include "engine/import/import_source.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdint>
#include <system_error>
#include <unordered_set>

#include "base/text.h"
#include "engine/import/osis_import.h"
#include "engine/import/readers.h"
#include "engine/import/source_text.h"
#include "engine/import/unbound_import.h"
#include "engine/import/usfm_import.h"
#include "engine/markup/html_to_markup.h"
#include "engine/markup/markup_to_text.h"
#include "engine/versification/numbering_text.h"
#include "platform/files.h"

namespace tamsel::import {

namespace {

constexpr char const* invalid_filename_text = "Invalid source filename";
constexpr char const* no_folder_verses_text = "No scripture verses in source folder";

// The largest source of each format that an import reads, far above any real module (the
// largest real ones are a few hundred megabytes for databases and tens for texts), so that a
// disk image or a video picked by mistake is refused before it is read into memory.
struct SizeLimit {
    char const* format;
    std::uint64_t mebibytes;
};
constexpr SizeLimit database_limit{"SQLite database", 4096};  // e-Sword, MySword, theWord
constexpr SizeLimit zefania_limit{"Zefania", 512};
constexpr SizeLimit unbound_limit{"Unbound Bible", 512};
constexpr SizeLimit theword_text_limit{"theWord", 512};
// OSIS and USFM files, and every file of a USFM folder, are read whole as text.
constexpr SizeLimit text_limit{"Text", 512};

constexpr std::uint64_t bytes_of(SizeLimit limit) {
    return limit.mebibytes * 1024 * 1024;
}

Result<void> check_size(std::uint64_t size, SizeLimit limit) {
    if (size > bytes_of(limit))
        return failure(std::string(limit.format) + " source is larger than " +
                       std::to_string(limit.mebibytes) + " MiB");
    return {};
}

// What is not a regular file (links followed) is refused before it is opened: opening a FIFO
// waits for a writer, and a device such as /dev/zero never ends.
Result<std::uint64_t> regular_file_size(std::filesystem::path const& path) {
    auto const stamp = TRY(platform::file_stamp(path));
    if (stamp.kind != platform::FileKind::Regular)
        return failure(platform::not_regular_file_text);
    return stamp.size;
}

// The final component of a path as people mean it: "a/b/" and "a/b/." name b; a path that
// ends in ".." or is a root has none.
std::optional<std::string> final_component(std::filesystem::path const& path) {
    std::string text = path.native();
    while (true) {
        if (text.size() > 1 && text.ends_with('/')) {
            text.pop_back();
        } else if (text.ends_with("/.") || text == ".") {
            text.erase(text.size() - 1);
            if (text.empty())
                return std::nullopt;
        } else {
            break;
        }
    }
    auto const slash = text.rfind('/');
    std::string name = slash == std::string::npos ? text : text.substr(slash + 1);
    if (name.empty() || name == "..")
        return std::nullopt;
    return name;
}

// The text after the last "." of a name; none when the name's only "." is its first
// character.
std::optional<std::string_view> extension_of(std::string_view name) {
    auto const dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0)
        return std::nullopt;
    return name.substr(dot + 1);
}

std::string_view stem_of(std::string_view name) {
    auto const dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0)
        return name;
    return name.substr(0, dot);
}

Result<std::string> read_unicode_file(std::filesystem::path const& path) {
    if (auto stamp = platform::file_stamp(path);
        stamp && stamp->kind == platform::FileKind::Regular)
        TRY(check_size(stamp->size, text_limit));
    auto bytes = TRY(platform::read_file(path));
    if (!is_valid_utf8(bytes))
        return failure("stream did not contain valid UTF-8");
    return bytes;
}

std::string_view skip_leading_white_space(std::string_view text) {
    while (!text.empty()) {
        auto const character = decode_utf8(text, 0);
        if (!character || !is_white_space(character->code_point))
            break;
        text.remove_prefix(character->length);
    }
    return text;
}

Result<void> read_folder(std::filesystem::path const& folder, ModuleContent& content) {
    auto listing = TRY(FolderListing::open(folder));
    std::vector<std::filesystem::path> paths;
    std::optional<Error> error;
    while (auto path = listing.next_dir_entry(error))
        paths.push_back(std::move(*path));
    if (error)
        return failure(std::move(*error));
    std::sort(paths.begin(), paths.end(), [](auto const& a, auto const& b) {
        return a.filename().native() < b.filename().native();
    });
    bool any_book_file = false;
    for (auto const& path : paths) {
        std::string const file_name = path.filename().native();
        // Project folders name their books 41MATxyz.SFM, so letter case does not count.
        auto const extension = extension_of(file_name);
        if (!extension)
            continue;
        auto const lower = ascii_lowercase(*extension);
        if (lower != "usfm" && lower != "sfm")
            continue;
        any_book_file = true;
        auto const text = TRY(read_unicode_file(path));
        TRY(import_usfm(text, content));
    }
    if (content.verses.empty()) {
        if (!any_book_file)
            return failure(Error(no_folder_verses_text,
                                 {"it reads the books of files ending in .usfm or .sfm"}));
        return failure(no_folder_verses_text);
    }

    content.metadata.source += " (Unified Standard Format Markers)";
    auto const licence_page = folder / "copr.htm";
    std::error_code status_error;
    auto const status = std::filesystem::status(licence_page, status_error);
    if (!status_error && std::filesystem::exists(status) &&
        !std::filesystem::is_directory(status)) {
        auto const html = TRY(read_unicode_file(licence_page));
        content.metadata.licence = TRY(markup_to_text(html_to_markup(html)));
    }

    auto numbering_listing = TRY(FolderListing::open(folder));
    std::vector<std::filesystem::path> numbering;
    while (auto path = numbering_listing.next_numbering_file())
        numbering.push_back(std::move(*path));
    if (numbering.size() > 1)
        return failure("More than one verse numbering file; cannot choose safely");
    if (numbering.size() == 1) {
        auto const text = TRY(read_unicode_file(numbering.front()));
        TRY(parse_numbering_file(numbering.front().filename().string(), text));
        content.metadata.versification = "vrs:" + text;
    }
    return {};
}

// A module that nothing could be read into would be stored and then offered by no pane, so a
// source that gave no verse of a Bible, no commentary or no entry is refused. Readers with a
// message of their own for this have already given it.
Result<void> require_readings(ModuleContent const& content) {
    auto const& kind = content.metadata.kind;
    if (kind == "bible" && content.verses.empty())
        return failure("No scripture verses in source file");
    if (kind == "commentary" && content.commentary.empty())
        return failure("No commentary in source file");
    if (kind != "bible" && kind != "commentary" && content.entries.empty() &&
        content.resources.empty())
        return failure("No entries in source file");
    return {};
}

Result<void> read_file_source(std::filesystem::path const& path, std::string_view name,
                              ModuleContent& content, bool as_bible) {
    auto const size = TRY(regular_file_size(path));
    auto file = TRY(SourceFile::open(path));
    auto head = TRY(file.read(head_size));

    if (auto extension = extension_of(name); extension && is_valid_utf8(*extension)) {
        auto const lower = ascii_lowercase(*extension);
        if (lower == "ot" || lower == "nt" || lower == "ont") {
            TRY(check_size(size, theword_text_limit));
            return import_theword(path, content);
        }
        if (lower == "twm") {
            TRY(check_size(size, database_limit));
            return import_theword(path, content);
        }
        if (lower == "otx" || lower == "ntx" || lower == "ontx")
            return failure("Locked, not opened");
        if (lower == "mybible") {
            TRY(check_size(size, database_limit));
            return import_mysword(path, content);
        }
    }

    if (head.size() >= 16 &&
        std::string_view(head).substr(0, 16) == std::string_view("SQLite format 3\0", 16)) {
        TRY(check_size(size, database_limit));
        return import_esword(path, content, as_bible);
    }
    if (is_zefania_source(head)) {
        TRY(check_size(size, zefania_limit));
        return import_zefania(path, content);
    }
    if (has_unbound_header(head)) {
        TRY(check_size(size, unbound_limit));
        return import_unbound(path, content);
    }

    // The rest is read up to one byte past the limit, so that a file that grows while it is
    // read is refused as well.
    TRY(check_size(size, text_limit));
    auto const rest_limit = bytes_of(text_limit) + 1 - head.size();
    head += TRY(file.read(static_cast<std::size_t>(rest_limit)));
    TRY(check_size(head.size(), text_limit));
    auto const text = TRY(require_unicode_text(std::move(head)));
    auto const start = skip_leading_white_space(strip_byte_order_marks(text));
    if (start.starts_with('<'))
        return import_osis(text, content);
    if (text.find("\\id ") != std::string::npos)
        return import_usfm(text, content);
    return failure("Unsupported source format");
}

// A verse given twice would stop the module writer with a bare constraint failure; say
// here which verse it is.
Result<void> refuse_repeated_verses(ModuleContent const& content) {
    std::unordered_set<std::string> seen;
    seen.reserve(content.verses.size());
    for (auto const& verse : content.verses) {
        auto const& reference = verse.reference;
        std::string key = reference.book + " " + std::to_string(reference.chapter) + ":" +
                          std::to_string(reference.verse) + reference.part;
        if (!seen.insert(key).second)
            return failure("Verse " + key + " appears twice in the source");
    }
    return {};
}

}  // namespace

Result<FolderListing> FolderListing::open(std::filesystem::path const& folder) {
    std::error_code error;
    std::filesystem::directory_iterator iterator(folder, error);
    if (error)
        return failure(os_error(error.value()));
    return FolderListing(std::move(iterator));
}

std::optional<std::filesystem::path> FolderListing::next_dir_entry(std::optional<Error>& error) {
    if (m_started && m_iterator != std::filesystem::directory_iterator()) {
        std::error_code step_error;
        m_iterator.increment(step_error);
        if (step_error) {
            error = os_error(step_error.value());
            m_iterator = std::filesystem::directory_iterator();
            return std::nullopt;
        }
    }
    m_started = true;
    if (m_iterator == std::filesystem::directory_iterator())
        return std::nullopt;
    return m_iterator->path();
}

std::optional<std::filesystem::path> FolderListing::next_numbering_file() {
    while (true) {
        std::optional<Error> error;
        auto path = next_dir_entry(error);
        if (!path)
            return std::nullopt;
        std::string const file_name = path->filename().native();
        auto const extension = extension_of(file_name);
        if (extension && *extension == "vrs")
            return path;
    }
}

std::string module_slug(std::string_view name) {
    std::string lower;
    icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), static_cast<int32_t>(name.size())))
        .toLower(icu::Locale::getRoot())
        .toUTF8String(lower);
    std::string slug;
    for (std::size_t offset = 0; offset < lower.size();) {
        auto const character = decode_utf8(lower, offset);
        std::size_t const length = character ? character->length : 1;
        char32_t const code = character ? character->code_point : 0xFFFD;
        if ((code >= 'a' && code <= 'z') || (code >= 'A' && code <= 'Z') ||
            (code >= '0' && code <= '9'))
            slug.push_back(static_cast<char>(code));
        else if (!slug.ends_with('-'))
            slug.push_back('-');
        offset += length;
    }
    auto const first = slug.find_first_not_of('-');
    if (first == std::string::npos)
        return {};
    auto const last = slug.find_last_not_of('-');
    return slug.substr(first, last - first + 1);
}

Result<ModuleContent> read_import_source(std::filesystem::path const& path,
                                         std::optional<std::string> id, bool as_bible) {
    auto const name = final_component(path);
    if (!name)
        return failure(invalid_filename_text);
    std::string_view const stem = stem_of(*name);
    if (!is_valid_utf8(stem))
        return failure(invalid_filename_text);

    std::string const module_id = id ? std::move(*id) : module_slug(stem);
    ModuleContent content;
    content.metadata = ModuleMetadata::create(module_id, "bible", std::string(stem));
    content.metadata.source = to_valid_utf8(*name);
    content.metadata.versification = "source:" + module_id;

    std::error_code error;
    if (std::filesystem::is_directory(path, error))
        TRY(read_folder(path, content));
    else
        TRY(read_file_source(path, *name, content, as_bible));
    TRY(require_readings(content));
    TRY(refuse_repeated_verses(content));
    return content;
}

}  // namespace tamsel::import
