#pragma once

// Small modules written by the tests: a library folder with one configuration and the data
// files of one driver, for the drivers that Debian's packages do not cover.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sword_fixtures.h"

namespace tamsel::sword::testing {

// Damages a file: writes `bytes` over the file's bytes from `offset` on.
void overwrite(std::filesystem::path const& path, std::size_t offset, std::string_view bytes);

// The library folder of the tree's module.
std::filesystem::path library_folder(WorkTree const& tree);

// Writes "library/mods.d/<file>.conf" with the section `name` and the given key lines, and
// returns its path.
std::filesystem::path write_configuration(WorkTree const& tree, std::string_view file,
                                          std::string_view name, std::string_view lines);

// Writes a "manifest.json" beside the library that names the module `name`.
void write_manifest(WorkTree const& tree, std::string_view name);

struct VerseRecord {
    std::size_t position = 0;  // in the testament's numbering
    std::string text;
    bool same_as_previous = false;  // points at the text of the record before it
};

struct VerseFiles {
    std::string data_path = "modules/texts/test/";  // relative to the library
    std::string driver = "rawtext";                 // any of the eight verse drivers
    std::string testament = "ot";
    std::size_t positions = 0;  // the index length in records; 0 means the KJV numbering's
    char block_letter = 'c';
    std::size_t records_per_block = 3;  // compressed drivers only
};

// Writes the index and data files of one testament.
void write_verse_testament(WorkTree const& tree, VerseFiles const& files,
                           std::vector<VerseRecord> const& records);

struct DictionaryRecord {
    std::string key;
    std::string text;
};

// Writes ".idx" and ".dat" (and for "zld" ".zdx" and ".zdt", every text in one block) at the
// file prefix `data_path` of the library.
void write_dictionary(WorkTree const& tree, std::string_view data_path, std::string_view driver,
                      std::vector<DictionaryRecord> const& records);

struct BookNodeRecord {
    std::uint32_t parent = 0xFFFFFFFF;  // as stored: the parent's position times 4
    std::string title;
    std::optional<std::string> text;
};

// Writes ".idx", ".dat" and ".bdt" of a general book at the file prefix `data_path`.
void write_general_book(WorkTree const& tree, std::string_view data_path,
                        std::vector<BookNodeRecord> const& nodes);

}  // namespace tamsel::sword::testing
