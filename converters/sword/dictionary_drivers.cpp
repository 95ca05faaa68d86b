#include "converters/sword/dictionary_drivers.h"

#include <algorithm>
#include <optional>
#include <unordered_set>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "base/text.h"
#include "converters/sword/data_files.h"
#include "converters/sword/text_decoding.h"

namespace tamsel::sword {
namespace {

constexpr std::string_view link_marker = "@LINK ";

bool is_ascii(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Full Unicode upper-casing: one character may become several. ASCII keys, the usual case,
// skip ICU.
std::string full_uppercase(std::string_view text) {
    if (is_ascii(text))
        return ascii_uppercase(text);
    std::string out;
    icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())))
        .toUpper(icu::Locale::getRoot())
        .toUTF8String(out);
    return out;
}

// The inflated block in hand of a compressed dictionary: a count of entries, then an offset
// and a size per entry. Only one block is held at a time.
class DictionaryBlocks {
  public:
    DictionaryBlocks(std::string_view block_index, std::string_view blocks)
        : m_block_index(block_index), m_blocks(blocks) {}

    Result<std::string_view> text(std::uint32_t block, std::uint32_t entry) {
        if (m_block != block) {
            m_block.reset();
            m_inflated.clear();
            auto offset = TRY(read_u32_le(m_block_index, 8ull * block));
            auto size = TRY(read_u32_le(m_block_index, 8ull * block + 4));
            m_inflated = TRY(inflate_block(TRY(data_slice(m_blocks, offset, size))));
            m_block = block;
        }
        auto count = TRY(read_u32_le(m_inflated, 0));
        if (entry >= count)
            return failure("Dictionary entry exceeds block count");
        auto offset = TRY(read_u32_le(m_inflated, 4 + 8ull * entry));
        auto size = TRY(read_u32_le(m_inflated, 8 + 8ull * entry));
        return data_slice(m_inflated, offset, size);
    }

  private:
    std::string_view m_block_index;
    std::string_view m_blocks;
    std::optional<std::uint32_t> m_block;
    std::string m_inflated;
};

// Every link entry takes the text of the first entry along its chain that is not a link.
Result<void> resolve_links(std::vector<SwordEntry>& entries, ConfigurationFields const& fields) {
    auto const positions = index_dictionary_keys(entries, fields);
    for (auto& entry : entries) {
        if (!entry.raw_markup.starts_with(link_marker))
            continue;
        std::unordered_set<SwordEntry const*> visited;
        SwordEntry const* current = &entry;
        while (current->raw_markup.starts_with(link_marker)) {
            if (!visited.insert(current).second)
                return failure("Cyclic dictionary link");
            auto target = positions.find(dictionary_key(
                fields, std::string_view(current->raw_markup).substr(link_marker.size())));
            if (target == positions.end())
                return failure("Broken dictionary link");
            current = &entries[target->second];
        }
        // The same markup reads the same way, so the target's reading is taken as it is.
        SwordEntry const& found = *current;
        entry.raw_markup = found.raw_markup;
        entry.reading = found.reading;
        entry.source_location = found.source_location;
    }
    return {};
}

}  // namespace

std::string dictionary_key(ConfigurationFields const& fields, std::string_view key) {
    key = trim(key);
    while (key.ends_with('\\'))
        key.remove_suffix(1);
    key = trim(key);
    if (equals_ignoring_ascii_case(lookup(fields, "CaseSensitiveKeys").value_or(""), "true"))
        return std::string(key);
    return full_uppercase(key);
}

std::map<std::string, std::size_t, std::less<>> index_dictionary_keys(
    std::vector<SwordEntry> const& entries, ConfigurationFields const& fields) {
    std::map<std::string, std::size_t, std::less<>> positions;
    for (std::size_t position = 0; position < entries.size(); ++position)
        positions.insert_or_assign(dictionary_key(fields, entries[position].reference), position);
    return positions;
}

Result<std::vector<SwordEntry>> read_dictionary(DriverInput const& input) {
    bool const compressed = input.driver.name == "zld";
    bool const wide = input.driver.name != "rawld";
    std::size_t const record_size = wide ? 8 : 6;
    if (compressed)
        TRY(check_compression(input.fields));

    auto const index =
        TRY(read_module_file(input.library, data_file_name(input.data_path, ".idx")));
    auto const records =
        TRY(read_module_file(input.library, data_file_name(input.data_path, ".dat")));
    if (index.size() % record_size != 0)
        return failure("Truncated dictionary index");
    std::string block_index;
    std::string blocks;
    if (compressed) {
        block_index = TRY(read_module_file(input.library, data_file_name(input.data_path, ".zdx")));
        blocks = TRY(read_module_file(input.library, data_file_name(input.data_path, ".zdt")));
        if (block_index.size() % 8 != 0)
            return failure("Truncated dictionary block index");
    }
    DictionaryBlocks block_reader(block_index, blocks);

    std::vector<SwordEntry> entries;
    for (std::uint64_t at = 0; at < index.size(); at += record_size) {
        auto offset = TRY(read_u32_le(index, at));
        std::uint32_t size =
            wide ? TRY(read_u32_le(index, at + 4)) : TRY(read_u16_le(index, at + 4));
        if (size == 0)
            continue;
        std::string_view record = TRY(data_slice(records, offset, size));
        std::size_t separator = record.find('\n');
        if (separator == std::string_view::npos)
            return failure("Dictionary record has no key separator");
        std::string key = dictionary_key(
            input.fields, TRY(decode_text(input.fields, record.substr(0, separator))));
        std::string_view body = record.substr(separator + 1);

        std::string_view text = body;
        std::string location;
        if (compressed) {
            auto block = TRY(read_u32_le(body, 0));
            auto entry = TRY(read_u32_le(body, 4));
            text = TRY(block_reader.text(block, entry));
            location = std::to_string(block) + ":" + std::to_string(entry);
        } else {
            location = std::to_string(offset) + ":" + std::to_string(size);
        }
        entries.push_back(TRY(decode_record(input.fields, std::move(key), text, "entry",
                                            std::move(location), input.reading)));
    }
    TRY(resolve_links(entries, input.fields));
    return entries;
}

}  // namespace tamsel::sword
