/*
 * Builds index and data files as byte strings in memory and hands them to the work tree to be
 * written. Numbers go through u32_le and u16_le, so the layout is little-endian on any machine.
 * The verse, dictionary and book writers share one pattern: the current size of a data string is
 * recorded as the offset of the next item, and then the item is appended. Swapping these two steps
 * would make the index point past its data.
 */
#include "module_builder.h"

#include <fstream>

#include "converters/sword/numbering.h"

namespace tamsel::sword::testing {

namespace fs = std::filesystem;

void overwrite(fs::path const& path, std::size_t offset, std::string_view bytes) {
    // Opening for reading as well keeps the present contents; output mode alone would empty the
    // file. The file must exist, as this mode does not create it.
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(static_cast<std::streamoff>(offset));
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

fs::path library_folder(WorkTree const& tree) {
    return tree.root() / "library";
}

fs::path write_configuration(WorkTree const& tree, std::string_view file, std::string_view name,
                             std::string_view lines) {
    return tree.write("library/mods.d/" + std::string(file) + ".conf",
                      "[" + std::string(name) + "]\n" + std::string(lines));
}

void write_manifest(WorkTree const& tree, std::string_view name) {
    // The 64 letters have the length of a SHA-256 digest in hexadecimal. The name is inserted
    // without JSON escaping, so it must hold no quote or backslash.
    tree.write("manifest.json",
               R"([{"module":")" + std::string(name) + R"(","url":"https://example.org/packages/)" +
                   std::string(name) + R"(.zip","sha256":")" + std::string(64, 'a') + R"("}])");
}

void write_verse_testament(WorkTree const& tree, VerseFiles const& files,
                           std::vector<VerseRecord> const& records) {
    // Both properties are read from the lower-case driver name: "ztext4" is compressed and has
    // 4-byte sizes, "rawtext" is neither.
    bool compressed = files.driver.starts_with('z');
    bool wide = files.driver.ends_with('4');
    std::size_t positions = files.positions;
    if (positions == 0)
        positions = slot_key("KJV", files.testament).value().size();

    struct Slot {
        std::uint32_t block = 0, offset = 0, size = 0;
    };
    // Positions without a record keep a zero slot, which reads as an empty text.
    std::vector<Slot> slots(positions);
    // One block exists from the start, so back() and front() are valid even without records.
    std::vector<std::string> blocks(1);
    std::size_t in_block = 0;
    Slot previous;
    for (auto const& record : records) {
        Slot slot = previous;
        if (!record.same_as_previous) {
            // A new block is opened when a further text arrives, not when the last one fills up,
            // so no empty block trails. With 3 per block, four texts give blocks of 3 and 1.
            // Records that repeat the previous slot add no text and do not count.
            if (compressed && in_block == files.records_per_block) {
                blocks.emplace_back();
                in_block = 0;
            }
            slot = {static_cast<std::uint32_t>(blocks.size() - 1),
                    static_cast<std::uint32_t>(blocks.back().size()),
                    static_cast<std::uint32_t>(record.text.size())};
            blocks.back() += record.text;
            ++in_block;
        }
        // Throws for a position beyond the index. A later record for the same position replaces
        // the earlier one.
        slots.at(record.position) = slot;
        previous = slot;
    }

    std::string index;
    for (auto const& slot : slots) {
        // The records come to 6 or 8 bytes uncompressed and 10 or 12 compressed. The 2-byte size
        // holds texts up to 65535 bytes.
        if (compressed)
            index += u32_le(slot.block);
        index += u32_le(slot.offset);
        index += wide ? u32_le(slot.size) : u16_le(static_cast<std::uint16_t>(slot.size));
    }
    std::string base = "library/" + files.data_path + files.testament;
    if (!compressed) {
        tree.write(base + ".vss", index);
        tree.write(base, blocks.front());
        return;
    }
    std::string block_index;
    std::string block_file;
    for (auto const& block : blocks) {
        std::string deflated = deflate_bytes(block);
        // Twelve bytes per block: where it starts in the packed file, its packed size and its
        // plain size.
        block_index += u32_le(static_cast<std::uint32_t>(block_file.size())) +
                       u32_le(static_cast<std::uint32_t>(deflated.size())) +
                       u32_le(static_cast<std::uint32_t>(block.size()));
        block_file += deflated;
    }
    // With the default settings the first file is "library/modules/texts/test/ot.czv".
    std::string prefix = base + "." + files.block_letter;
    tree.write(prefix + "zv", index);
    tree.write(prefix + "zs", block_index);
    tree.write(prefix + "zz", block_file);
}

void write_dictionary(WorkTree const& tree, std::string_view data_path, std::string_view driver,
                      std::vector<DictionaryRecord> const& records) {
    bool compressed = driver == "zld";
    // "zld" and "rawld4" have 4-byte sizes, "rawld" 2-byte ones.
    bool wide = driver != "rawld";
    // A compressed block: the entry count, an offset and a size per entry, then the texts.
    std::uint32_t const block_header = static_cast<std::uint32_t>(4 + 8 * records.size());
    std::string index, data, slots, texts;
    for (std::uint32_t entry = 0; entry < records.size(); ++entry) {
        auto const& record = records[entry];
        std::string stored = record.key + "\n";
        if (compressed) {
            stored += u32_le(0) + u32_le(entry);
            // Offsets count from the start of the block. With two records the header takes 20
            // bytes, so the first text is at 20 and the second at 20 plus the length of the first.
            slots += u32_le(block_header + static_cast<std::uint32_t>(texts.size())) +
                     u32_le(static_cast<std::uint32_t>(record.text.size()));
            texts += record.text;
        } else {
            stored += record.text;
        }
        index += u32_le(static_cast<std::uint32_t>(data.size()));
        index += wide ? u32_le(static_cast<std::uint32_t>(stored.size()))
                      : u16_le(static_cast<std::uint16_t>(stored.size()));
        data += stored;
    }
    std::string base = "library/" + std::string(data_path);
    tree.write(base + ".idx", index);
    tree.write(base + ".dat", data);
    if (!compressed)
        return;
    std::string deflated =
        deflate_bytes(u32_le(static_cast<std::uint32_t>(records.size())) + slots + texts);
    tree.write(base + ".zdx", u32_le(0) + u32_le(static_cast<std::uint32_t>(deflated.size())));
    tree.write(base + ".zdt", deflated);
}

void write_general_book(WorkTree const& tree, std::string_view data_path,
                        std::vector<BookNodeRecord> const& nodes) {
    std::string index, data, texts;
    for (auto const& node : nodes) {
        // An index entry is 4 bytes, so a parent given as position times 4 is the byte offset of
        // the parent's entry: 8 for the third node.
        index += u32_le(static_cast<std::uint32_t>(data.size()));
        data += u32_le(node.parent) + u32_le(0xFFFFFFFF) + u32_le(0xFFFFFFFF);
        // Built with a count, because appending the literal "\0" would add nothing.
        data += node.title + std::string(1, '\0');
        if (node.text) {
            // The 8 is the length of the two numbers that follow. An empty but present text still
            // gets them, while a missing one is stored as length 0.
            data += u16_le(8) + u32_le(static_cast<std::uint32_t>(texts.size())) +
                    u32_le(static_cast<std::uint32_t>(node.text->size()));
            texts += *node.text;
        } else {
            data += u16_le(0);
        }
    }
    std::string base = "library/" + std::string(data_path);
    tree.write(base + ".idx", index);
    tree.write(base + ".dat", data);
    tree.write(base + ".bdt", texts);
}

}  // namespace tamsel::sword::testing
