#include "app/book_downloads/catalog/crosswire_list.h"

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <set>

#include <archive.h>
#include <archive_entry.h>

#include "base/integer.h"
#include "base/text.h"

namespace tamsel::book_downloads {

namespace {

// One configuration is a few kilobytes; a megabyte is far beyond any real one.
constexpr std::int64_t entry_limit = 1'000'000;
// The whole list is about a megabyte unpacked today; twenty leaves room to grow while still
// bounding what a hostile archive can make us expand.
constexpr std::int64_t total_limit = 20'000'000;

constexpr std::array<std::string_view, 16> free_licences{
    "cc0",
    "cc0-1.0",
    "publicdomain",
    "public domain",
    "cc-by",
    "cc-by-3.0",
    "cc-by-4.0",
    "cc-by-sa",
    "cc-by-sa-3.0",
    "cc-by-sa-4.0",
    "cc-by-nc",
    "cc-by-nc-sa",
    "creative commons: by 4.0",
    "creative commons: by-sa 4.0",
    "copyrighted; free distribution",
    "copyrighted; permission to distribute granted to crosswire",
};

struct FreeArchive {
    void operator()(archive* reader) const { archive_read_free(reader); }
};
using ArchiveHandle = std::unique_ptr<archive, FreeArchive>;

// A module configuration as far as the list needs it.
struct ModuleConf {
    std::string name;
    std::map<std::string, std::string, std::less<>> values;
    std::vector<std::string_view> lines;  // trimmed, pieces of the text
};

ModuleConf parse_conf(std::string_view text) {
    ModuleConf conf;
    std::size_t start = 0;
    while (start <= text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        auto line = trim(text.substr(start, end - start));
        start = end + 1;
        conf.lines.push_back(line);
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            conf.name = std::string(line.substr(1, line.size() - 2));
        } else if (auto equals = line.find('='); equals != std::string_view::npos) {
            conf.values[std::string(line.substr(0, equals))] = std::string(line.substr(equals + 1));
        }
        if (end == text.size())
            break;
    }
    return conf;
}

std::optional<std::string_view> value_of(ModuleConf const& conf, std::string_view key) {
    auto found = conf.values.find(key);
    if (found == conf.values.end())
        return std::nullopt;
    return found->second;
}

bool is_module_name(std::string_view name) {
    return !name.empty() && std::ranges::all_of(name, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '-' || c == '_';
    });
}

// The kind a driver gives, or nothing for the drivers we cannot convert.
std::optional<std::string> kind_of(ModuleConf const& conf) {
    auto driver = value_of(conf, "ModDrv");
    if (!driver)
        return std::nullopt;
    auto lowered = ascii_lowercase(*driver);
    if (lowered == "ztext" || lowered == "rawtext" || lowered == "rawtext4")
        return "bible";
    if (lowered == "zcom" || lowered == "rawcom" || lowered == "rawcom4")
        return "commentary";
    if (lowered == "rawld" || lowered == "rawld4" || lowered == "zld") {
        bool lexicon = std::ranges::any_of(conf.lines, [](std::string_view line) {
            return line == "Feature=HebrewDef" || line == "Feature=GreekDef";
        });
        return lexicon ? "lexicon" : "dictionary";
    }
    return std::nullopt;
}

// Digits only, with one leading '+' allowed; anything else is no size.
std::optional<std::uint64_t> install_size(std::string_view text) {
    if (text.starts_with('+'))
        text.remove_prefix(1);
    if (text.empty() || !std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    auto parsed = parse_u64(text);
    if (!parsed)
        return std::nullopt;
    return *parsed;
}

std::optional<CatalogEntry> make_entry(ModuleConf const& conf, std::string_view archive) {
    if (!is_module_name(conf.name) || value_of(conf, "CipherKey"))
        return std::nullopt;
    auto licence = value_of(conf, "DistributionLicense").value_or("");
    if (!is_free_licence(licence))
        return std::nullopt;
    auto kind = kind_of(conf);
    if (!kind)
        return std::nullopt;
    CatalogEntry entry;
    entry.id = "crosswire-" + ascii_lowercase(conf.name);
    entry.name = value_of(conf, "Description").value_or("");
    entry.language = value_of(conf, "Lang").value_or("");
    entry.direction = value_of(conf, "Direction") == "RtoL" ? "rtl" : "ltr";
    entry.kind = *kind;
    entry.source = crosswire_source;
    entry.licence = licence;
    entry.url = std::string(archive) + "/ftpmirror/pub/sword/packages/rawzip/" + conf.name + ".zip";
    if (auto size = value_of(conf, "InstallSize"))
        entry.size = install_size(*size);
    entry.size_note = "Installed size reported by source";
    if (auto checksum = value_of(conf, "SHA256"))
        entry.checksum = std::string(*checksum);
    entry.source_id = conf.name;
    entry.version = value_of(conf, "Version").value_or("");
    return entry;
}

Error archive_error(archive* reader) {
    char const* text = archive_error_string(reader);
    return Error(text ? text : "The CrossWire list could not be read");
}

// The content of the current entry, which declared `declared` bytes (at most the entry limit).
Result<std::string> read_content(archive* reader, std::int64_t declared) {
    std::string content;
    content.reserve(static_cast<std::size_t>(declared));
    char buffer[16384];
    while (true) {
        auto count = archive_read_data(reader, buffer, sizeof buffer);
        if (count < 0)
            return failure(archive_error(reader));
        if (count == 0)
            return content;
        // Never trust the header: an entry that expands past its declared size is refused
        // like one that declared too much.
        if (static_cast<std::int64_t>(content.size()) + count > entry_limit)
            return failure("The CrossWire list has changed: oversized entry");
        content.append(buffer, static_cast<std::size_t>(count));
    }
}

}  // namespace

bool is_free_licence(std::string_view licence) {
    auto lowered = ascii_lowercase(trim(licence));
    return std::ranges::find(free_licences, lowered) != free_licences.end();
}

Result<Catalogue> parse_crosswire_list(std::string_view body, std::string_view archive_address) {
    ArchiveHandle reader(archive_read_new());
    if (!reader)
        return failure("The CrossWire list could not be read: out of memory");
    archive_read_support_filter_gzip(reader.get());
    archive_read_support_format_tar(reader.get());
    if (archive_read_open_memory(reader.get(), body.data(), body.size()) != ARCHIVE_OK)
        return failure(archive_error(reader.get()));
    // The list is always gzip-compressed; a bare tar (which the reader would take as it is)
    // means the source changed.
    if (archive_filter_code(reader.get(), 0) != ARCHIVE_FILTER_GZIP)
        return failure("The CrossWire list is not gzip-compressed");

    Catalogue entries;
    std::set<std::string, std::less<>> ids;
    std::int64_t total = 0;
    while (true) {
        archive_entry* entry = nullptr;
        int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF)
            break;
        if (status < ARCHIVE_WARN)
            return failure(archive_error(reader.get()));
        std::int64_t declared = archive_entry_size_is_set(entry) ? archive_entry_size(entry) : 0;
        if (declared < 0 || declared > entry_limit)
            return failure("The CrossWire list has changed: oversized entry");
        total += declared;
        if (total > total_limit)
            return failure("The CrossWire list is too large");
        if (archive_entry_filetype(entry) != AE_IFREG)
            continue;
        auto content = TRY(read_content(reader.get(), declared));
        if (!is_valid_utf8(content)) {
            char const* path = archive_entry_pathname(entry);
            return failure("The CrossWire list holds a configuration that is not UTF-8: " +
                           to_valid_utf8(path ? path : ""));
        }
        auto made = make_entry(parse_conf(content), archive_address);
        if (made && ids.insert(made->id).second)
            entries.push_back(std::move(*made));
    }
    if (entries.empty())
        return failure("CrossWire changed its list, or no supported free books were found");
    return entries;
}

}  // namespace tamsel::book_downloads
