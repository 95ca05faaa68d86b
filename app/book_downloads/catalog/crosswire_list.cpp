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
constexpr std::uint64_t entry_limit = 1'000'000;
// The whole list is about a megabyte unpacked today; twenty leaves room to grow while still
// bounding what a hostile archive can make us expand.
constexpr std::uint64_t total_limit = 20'000'000;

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

// The decompressed stream, read in exact pieces. libarchive undoes the gzip layer; the tar
// headers are read here, so that every entry's declared size counts, folders and links
// included (libarchive reports those as empty).
class TarStream {
  public:
    explicit TarStream(archive* reader) : m_reader(reader) {}

    std::uint64_t offset() const { return m_offset; }

    // Exactly `size` bytes, or fewer at the end of the stream.
    Result<std::string> read(std::size_t size) {
        std::string bytes;
        bytes.reserve(size);
        while (bytes.size() < size) {
            if (m_at == m_buffer.size()) {
                m_buffer.resize(65536);
                auto count = archive_read_data(m_reader, m_buffer.data(), m_buffer.size());
                if (count < 0)
                    return failure(archive_error(m_reader));
                m_buffer.resize(static_cast<std::size_t>(count));
                m_at = 0;
                if (count == 0)
                    break;
            }
            auto take = std::min(size - bytes.size(), m_buffer.size() - m_at);
            bytes.append(m_buffer, m_at, take);
            m_at += take;
        }
        m_offset += bytes.size();
        return bytes;
    }

    Result<void> skip(std::uint64_t size) {
        while (size > 0) {
            auto piece = static_cast<std::size_t>(std::min<std::uint64_t>(size, 65536));
            auto bytes = TRY(read(piece));
            if (bytes.size() < piece)
                return failure("The CrossWire list is truncated");
            size -= piece;
        }
        return {};
    }

  private:
    archive* m_reader;
    std::string m_buffer;
    std::size_t m_at = 0;
    std::uint64_t m_offset = 0;
};

constexpr std::size_t tar_block = 512;

// A numeric field of a tar header: octal digits between optional spaces and NULs, or the
// base-256 form (high bit of the first byte set). Values past 64 bits saturate.
std::optional<std::uint64_t> tar_number(std::string_view field) {
    if (!field.empty() && (static_cast<unsigned char>(field[0]) & 0x80)) {
        if (static_cast<unsigned char>(field[0]) & 0x40)
            return std::nullopt;  // negative
        std::uint64_t value = static_cast<unsigned char>(field[0]) & 0x3F;
        for (auto c : field.substr(1)) {
            if (value > (UINT64_MAX >> 8))
                return UINT64_MAX;
            value = (value << 8) | static_cast<unsigned char>(c);
        }
        return value;
    }
    std::size_t at = 0;
    while (at < field.size() && field[at] == ' ')
        ++at;
    std::uint64_t value = 0;
    bool digits = false;
    for (; at < field.size() && field[at] >= '0' && field[at] <= '7'; ++at) {
        if (value > (UINT64_MAX >> 3))
            return UINT64_MAX;
        value = value * 8 + static_cast<std::uint64_t>(field[at] - '0');
        digits = true;
    }
    for (; at < field.size(); ++at) {
        if (field[at] != ' ' && field[at] != '\0')
            return std::nullopt;
    }
    if (!digits)
        return std::nullopt;
    return value;
}

bool checksum_matches(std::string const& header) {
    auto stated = tar_number(std::string_view(header).substr(148, 8));
    std::uint64_t sum = 0;
    for (std::size_t index = 0; index < tar_block; ++index)
        sum += (index >= 148 && index < 156) ? ' ' : static_cast<unsigned char>(header[index]);
    return stated && *stated == sum;
}

std::string field_text(std::string const& header, std::size_t at, std::size_t width) {
    auto field = std::string_view(header).substr(at, width);
    return std::string(field.substr(0, field.find('\0')));
}

std::string entry_path(std::string const& header) {
    auto name = field_text(header, 0, 100);
    if (std::string_view(header).substr(257, 5) == "ustar") {
        auto prefix = field_text(header, 345, 155);
        if (!prefix.empty())
            name = prefix + "/" + name;
    }
    return to_valid_utf8(name);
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
    archive_read_support_format_raw(reader.get());
    if (archive_read_open_memory(reader.get(), body.data(), body.size()) != ARCHIVE_OK)
        return failure(archive_error(reader.get()));
    // The list is always gzip-compressed; a bare tar (which the reader would take as it is)
    // means the source changed.
    if (archive_filter_code(reader.get(), 0) != ARCHIVE_FILTER_GZIP)
        return failure("The CrossWire list is not gzip-compressed");

    if (archive_entry* raw = nullptr; archive_read_next_header(reader.get(), &raw) != ARCHIVE_OK)
        return failure(archive_error(reader.get()));

    TarStream stream(reader.get());
    Catalogue entries;
    std::set<std::string, std::less<>> ids;
    std::uint64_t total = 0;
    while (true) {
        auto at = stream.offset();
        auto header = TRY(stream.read(tar_block));
        // The end: two zero blocks, a single one, or a stream that simply stops there.
        if (header.size() < tar_block || header.find_first_not_of('\0') == std::string::npos) {
            if (!header.empty() && header.size() < tar_block)
                return failure("The CrossWire list is truncated");
            break;
        }
        if (!checksum_matches(header))
            return failure("The CrossWire list holds a damaged tar header at byte " +
                           std::to_string(at));
        auto declared = tar_number(std::string_view(header).substr(124, 12));
        if (!declared)
            return failure("The CrossWire list holds a damaged tar header at byte " +
                           std::to_string(at));
        if (*declared > entry_limit)
            return failure("The CrossWire list has changed: oversized entry");
        total += *declared;
        if (total > total_limit)
            return failure("The CrossWire list is too large");
        auto padding = (tar_block - *declared % tar_block) % tar_block;
        char type = header[156];
        if (type != '0' && type != '\0') {
            TRY(stream.skip(*declared + padding));
            continue;
        }
        auto content = TRY(stream.read(static_cast<std::size_t>(*declared)));
        if (content.size() < *declared)
            return failure("The CrossWire list is truncated");
        TRY(stream.skip(padding));
        if (!is_valid_utf8(content))
            return failure("The CrossWire list holds a configuration that is not UTF-8: " +
                           entry_path(header));
        auto made = make_entry(parse_conf(content), archive_address);
        if (made && ids.insert(made->id).second)
            entries.push_back(std::move(*made));
    }
    if (entries.empty())
        return failure("CrossWire changed its list, or no supported free books were found");
    return entries;
}

}  // namespace tamsel::book_downloads
