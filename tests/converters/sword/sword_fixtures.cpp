/*
 * Gives tests a temporary folder to write module files into, the little-endian and zlib bytes to
 * fill them with, and two lookups that read one record back. Both lookups bypass the module
 * drivers: they go from an index to a block, inflate that block, cut the record out and pass it to
 * decode_record. The verse lookup finds its index record by position, the dictionary lookup by
 * searching for the key.
 */
#include "sword_fixtures.h"

#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <fstream>
#include <stdexcept>

#include "base/text.h"
#include "converters/sword/data_files.h"
#include "converters/sword/numbering.h"

namespace tamsel::sword::testing {

namespace fs = std::filesystem;

WorkTree::WorkTree(std::string_view label) {
    // The process id keeps test programs running side by side apart, and the counter does the same
    // for trees with equal labels within one process.
    static std::atomic<int> counter = 0;
    m_root =
        fs::temp_directory_path() / ("tamsel-sword-" + std::string(label) + "-" +
                                     std::to_string(::getpid()) + "-" + std::to_string(counter++));
    // Process ids come round again, so a folder of this name may be left from a run that ended
    // before its destructor; the tree has to start empty.
    fs::remove_all(m_root);
    fs::create_directories(m_root);
}

WorkTree::~WorkTree() {
    // The overload with an error code does not report failures by throwing. An exception leaving a
    // destructor would end the whole test program, while a leftover folder does little harm.
    std::error_code ignored;
    fs::remove_all(m_root, ignored);
}

fs::path WorkTree::write(std::string_view relative, std::string_view contents) const {
    fs::path path = m_root / relative;
    fs::create_directories(path.parent_path());
    // Binary mode keeps line feeds and zero bytes as given, and trunc lets a test replace a good
    // file with a damaged one.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
    // A failed open and a failed write both leave the stream in a failed state, so one check
    // covers them.
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
    return path;
}

std::string u16_le(std::uint16_t value) {
    // Shifting makes the order independent of the host: 0x1234 gives the bytes 34 12.
    return {static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)};
}

std::string u32_le(std::uint32_t value) {
    return u16_le(static_cast<std::uint16_t>(value & 0xFFFF)) +
           u16_le(static_cast<std::uint16_t>(value >> 16));
}

std::string deflate_bytes(std::string_view bytes) {
    // compressBound gives the worst case; compress2 then overwrites size with the length really
    // used, and the resize below cuts off the unused zero bytes.
    uLongf size = compressBound(static_cast<uLong>(bytes.size()));
    std::string out(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                  reinterpret_cast<Bytef const*>(bytes.data()), static_cast<uLong>(bytes.size()),
                  Z_BEST_COMPRESSION) != Z_OK)
        throw std::runtime_error("compress2 failed");
    out.resize(size);
    return out;
}

Result<SwordEntry> read_compressed_verse(ConfigurationFields const& fields, fs::path const& library,
                                         std::string_view testament, std::size_t position) {
    auto data_path = TRY(resolve_data_path(fields, library));
    std::string driver = ascii_lowercase(lookup(fields, "ModDrv").value_or(""));
    // Driver names ending in 4 have 32-bit record sizes instead of 16-bit ones, which makes an
    // index record 12 bytes long instead of 10.
    bool wide = driver.ends_with('4');
    std::string block_type = ascii_lowercase(lookup(fields, "BlockType").value_or("CHAPTER"));
    // The first letter of the block type is part of the file names: CHAPTER leads to czv, czs and
    // czz, BOOK to bzv, bzs and bzz.
    std::string letter = block_type.substr(0, 1);
    fs::path base = data_path / std::string(testament);

    auto index = TRY(read_module_file(library, data_file_name(base, "." + letter + "zv")));
    // Position 4, for example, starts at byte 40 of a narrow index and at byte 48 of a wide one.
    std::uint64_t record = position * (wide ? 12 : 10);
    auto block = TRY(read_u32_le(index, record));
    auto offset = TRY(read_u32_le(index, record + 4));
    std::uint32_t size =
        wide ? TRY(read_u32_le(index, record + 8)) : TRY(read_u16_le(index, record + 8));

    auto blocks = TRY(read_module_file(library, data_file_name(base, "." + letter + "zs")));
    // A block record is 12 bytes, of which the offset and the packed size are used here. The ull
    // suffix makes the product 64 bits wide, so a huge block number from a damaged index cannot
    // wrap round to a valid place.
    auto block_offset = TRY(read_u32_le(blocks, 12ull * block));
    auto block_size = TRY(read_u32_le(blocks, 12ull * block + 4));
    auto data = TRY(read_module_file(library, data_file_name(base, "." + letter + "zz")));
    auto inflated = TRY(inflate_block(TRY(data_slice(data, block_offset, block_size))));
    auto text = TRY(data_slice(inflated, offset, size));

    // The keys only name the entry, so they come after the data: damaged files report their own
    // error before a position past the numbering does.
    auto keys = TRY(slot_key(lookup(fields, "Versification").value_or(""), testament));
    if (position >= keys.size())
        return failure("position past the numbering");
    std::string location = std::string(testament) + ":" + std::to_string(block) + ":" +
                           std::to_string(offset) + ":" + std::to_string(size);
    std::string const& key = keys[position];
    // The heading test comes first, so a chapter introduction in a commentary is a heading too.
    // "Matthew 1:0" ends in ":0", while "Matthew 1:10" does not.
    std::string kind = key.ends_with(":0") || key.starts_with("__heading__") ? "heading"
                       : driver.find("com") != std::string::npos             ? "commentary"
                                                                             : "verse";
    return decode_record(fields, key, text, kind, location);
}

Result<SwordEntry> read_compressed_dictionary_entry(ConfigurationFields const& fields,
                                                    fs::path const& library, std::string_view key) {
    auto base = TRY(resolve_data_path(fields, library));
    auto index = TRY(read_module_file(library, data_file_name(base, ".idx")));
    auto records = TRY(read_module_file(library, data_file_name(base, ".dat")));
    // The condition leaves out an incomplete record at the end of the index.
    for (std::uint64_t record = 0; record + 8 <= index.size(); record += 8) {
        auto offset = TRY(read_u32_le(index, record));
        auto size = TRY(read_u32_le(index, record + 4));
        auto slice = TRY(data_slice(records, offset, size));
        std::size_t line_feed = slice.find('\n');
        // A record is the key, a line feed, then the block number and the entry number in four
        // bytes each. Only the stored key is trimmed, so the caller passes it without outer
        // spaces.
        if (line_feed == std::string_view::npos || trim(slice.substr(0, line_feed)) != key)
            continue;
        auto block = TRY(read_u32_le(slice, line_feed + 1));
        auto entry = TRY(read_u32_le(slice, line_feed + 5));
        auto blocks = TRY(read_module_file(library, data_file_name(base, ".zdx")));
        auto block_offset = TRY(read_u32_le(blocks, 8ull * block));
        auto block_size = TRY(read_u32_le(blocks, 8ull * block + 4));
        auto data = TRY(read_module_file(library, data_file_name(base, ".zdt")));
        auto inflated = TRY(inflate_block(TRY(data_slice(data, block_offset, block_size))));
        // Past the first four bytes, an inflated block has eight bytes per entry, offset then
        // size: entry 2 has them at bytes 20 and 24. The offset counts from the start of the
        // block, not from the end of this table.
        auto text_offset = TRY(read_u32_le(inflated, 4 + 8ull * entry));
        auto text_size = TRY(read_u32_le(inflated, 8 + 8ull * entry));
        auto text = TRY(data_slice(inflated, text_offset, text_size));
        return decode_record(fields, std::string(key), text, "entry",
                             std::to_string(block) + ":" + std::to_string(entry));
    }
    return failure("no entry " + std::string(key));
}

}  // namespace tamsel::sword::testing
