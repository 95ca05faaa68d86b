/*
 * Reads a verse-keyed module testament by testament into one list of entries. The driver's name
 * fixes the layout of the index records, and a record's position in the index selects its key from
 * the module's numbering. The index is checked against that numbering before the text is opened.
 * Each nonempty record is then cut from the data file, or from an inflated block when compressed,
 * and passed to decode_record. A failure at one record fails the whole read.
 */
#include "converters/sword/verse_drivers.h"

#include <optional>
#include <string>
#include <string_view>

#include "base/text.h"
#include "converters/sword/data_files.h"
#include "converters/sword/numbering.h"

namespace tamsel::sword {
namespace {

namespace fs = std::filesystem;

// Compressed modules store a testament in blocks of a book, a chapter or a verse; the letter
// is part of the file names.
Result<char> block_letter(ConfigurationFields const& fields) {
    // Lowercased, so the setting's case does not matter; without one, blocks are taken to hold a
    // chapter.
    std::string type = ascii_lowercase(lookup(fields, "BlockType").value_or("CHAPTER"));
    if (type == "book")
        return 'b';
    if (type == "chapter")
        return 'c';
    if (type == "verse")
        return 'v';
    return failure("Unknown block type");
}

// Offset and size count bytes of the data file in uncompressed modules, but bytes of the inflated
// block in compressed ones.
struct IndexRecord {
    std::uint32_t block = 0;  // compressed drivers only
    std::uint32_t offset = 0;
    std::uint32_t size = 0;
};

struct VerseLayout {
    bool compressed = false;
    bool wide = false;  // the size field has 4 bytes, not 2
    bool commentary = false;
    std::size_t record_size = 0;
};

Result<IndexRecord> read_index_record(std::string_view index, std::uint64_t at,
                                      VerseLayout const& layout) {
    IndexRecord record;
    if (layout.compressed) {
        // The block number comes first and moves the other fields back by 4: a compressed wide
        // record has its block at 0, offset at 4 and size at 8.
        record.block = TRY(read_u32_le(index, at));
        at += 4;
    }
    record.offset = TRY(read_u32_le(index, at));
    record.size = layout.wide ? TRY(read_u32_le(index, at + 4)) : TRY(read_u16_le(index, at + 4));
    return record;
}

// The inflated block in hand. Records are read in index order, so neighbours usually share a
// block; a module that jumps back inflates that block again rather than keeping more than one.
class BlockReader {
  public:
    BlockReader(std::string_view block_index, std::string_view blocks)
        : m_block_index(block_index), m_blocks(blocks) {}

    // The returned view points into m_inflated, so it holds only until a record of another block
    // is asked for; the caller decodes it before the next call.
    Result<std::string_view> text(IndexRecord const& record) {
        if (m_block != record.block) {
            // Forgotten before the work starts: if a step below fails, m_block does not name a
            // block that was never inflated.
            m_block.reset();
            m_inflated.clear();
            // A block's entry has 12 bytes: offset, compressed size, inflated size. Block 3 starts
            // at 36; the 64-bit product cannot wrap for large block numbers.
            std::uint64_t at = 12ull * record.block;
            auto offset = TRY(read_u32_le(m_block_index, at));
            auto size = TRY(read_u32_le(m_block_index, at + 4));
            auto inflated_size = TRY(read_u32_le(m_block_index, at + 8));
            m_inflated = TRY(inflate_block(TRY(data_slice(m_blocks, offset, size))));
            if (m_inflated.size() != inflated_size)
                return failure("Decompressed block length disagrees with index");
            m_block = record.block;
        }
        return data_slice(m_inflated, record.offset, record.size);
    }

  private:
    std::string_view m_block_index;
    std::string_view m_blocks;
    std::optional<std::uint32_t> m_block;
    std::string m_inflated;
};

std::string_view record_kind(std::string_view key, VerseLayout const& layout) {
    // The colon is part of the test, so a key ending in ":10" is not taken for a heading.
    if (key.ends_with(":0") || key.starts_with("__heading__"))
        return "heading";
    return layout.commentary ? "commentary" : "verse";
}

Result<void> read_testament(DriverInput const& input, VerseLayout const& layout, char letter,
                            std::string_view testament, std::vector<SwordEntry>& entries) {
    fs::path base = input.data_path / std::string(testament);
    // With chapter blocks the suffixes become ".czv" for the verse index, ".czs" for the block
    // index and ".czz" for the text.
    std::string const prefix = layout.compressed ? std::string(".") + letter : std::string();
    fs::path index_path = data_file_name(base, layout.compressed ? prefix + "zv" : ".vss");
    std::error_code error;
    // A module may hold one testament only.
    if (!fs::exists(index_path, error))
        return {};

    std::string const index = TRY(read_module_file(input.library, index_path));
    if (index.size() % layout.record_size != 0)
        return failure("Truncated verse index");
    std::size_t const record_count = index.size() / layout.record_size;
    auto const keys =
        TRY(slot_key(lookup(input.fields, "Versification").value_or("KJV"), testament));
    if (record_count > keys.size())
        return failure("Verse index has " + std::to_string(record_count) +
                       " records, numbering has " + std::to_string(keys.size()));
    // A short index is accepted only when all its records are empty, and the testament then adds
    // no entries. With text in it, positions could not be relied on to match the keys.
    if (record_count < keys.size()) {
        for (std::size_t position = 0; position < record_count; ++position) {
            auto record = TRY(read_index_record(index, position * layout.record_size, layout));
            if (record.size != 0)
                return failure("Short nonempty verse index: " + std::to_string(record_count) +
                               " records, expected " + std::to_string(keys.size()));
        }
        return {};
    }

    std::string data;
    std::string block_index;
    if (layout.compressed) {
        block_index = TRY(read_module_file(input.library, data_file_name(base, prefix + "zs")));
        data = TRY(read_module_file(input.library, data_file_name(base, prefix + "zz")));
        if (block_index.size() % 12 != 0)
            return failure("Truncated compressed-block index");
    } else {
        data = TRY(read_module_file(input.library, base));
    }
    // The reader keeps views of both strings, which must outlive it and stay unchanged.
    BlockReader blocks(block_index, data);

    std::string const testament_text(testament);
    for (std::size_t position = 0; position < record_count; ++position) {
        auto record = TRY(read_index_record(index, position * layout.record_size, layout));
        // An empty slot gives no entry, but its position still counts, which keeps later records
        // on their own keys.
        if (record.size == 0)
            continue;
        std::string_view text = layout.compressed
                                    ? TRY(blocks.text(record))
                                    : TRY(data_slice(data, record.offset, record.size));
        // Gives "ot:5:120:80" for 80 bytes at offset 120 of block 5, and "ot:120:80" when
        // uncompressed.
        std::string location = testament_text + ":";
        if (layout.compressed)
            location += std::to_string(record.block) + ":";
        location += std::to_string(record.offset) + ":" + std::to_string(record.size);
        std::string const& key = keys[position];
        entries.push_back(
            TRY(decode_record(input.fields, key, text, std::string(record_kind(key, layout)),
                              std::move(location), input.reading)));
    }
    return {};
}

}  // namespace

Result<std::vector<SwordEntry>> read_verse_keyed(DriverInput const& input) {
    std::string_view name = input.driver.name;
    VerseLayout layout{.compressed = name.starts_with('z'),
                       .wide = name.ends_with('4'),
                       .commentary = name.find("com") != std::string_view::npos,
                       .record_size = 0};
    // Four bytes of offset and two of size, plus the block number and the wider size: 6, 8, 10 or
    // 12 bytes. This must equal what read_index_record consumes, since positions are multiplied by
    // it.
    layout.record_size = 6 + (layout.compressed ? 4 : 0) + (layout.wide ? 2 : 0);
    if (layout.compressed)
        TRY(check_compression(input.fields));
    char const letter = TRY(block_letter(input.fields));

    std::vector<SwordEntry> entries;
    // The order here is the order of the entries: both calls append to the same list.
    for (std::string_view testament : {"ot", "nt"})
        TRY(read_testament(input, layout, letter, testament, entries));
    return entries;
}

}  // namespace tamsel::sword
