#pragma once

// Small helpers for building module libraries on disk in tests.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"
#include "converters/sword/conf.h"
#include "converters/sword/sword_entry.h"

namespace tamsel::sword::testing {

// A fresh folder under the system's temporary folder, removed with everything in it when the
// value goes.
class WorkTree {
  public:
    explicit WorkTree(std::string_view label);
    WorkTree(WorkTree const&) = delete;
    WorkTree& operator=(WorkTree const&) = delete;
    ~WorkTree();

    std::filesystem::path const& root() const { return m_root; }
    // Writes `contents` at `relative`, creating the folders on the way.
    std::filesystem::path write(std::string_view relative, std::string_view contents) const;

  private:
    std::filesystem::path m_root;
};

std::string u16_le(std::uint16_t value);
std::string u32_le(std::uint32_t value);

// A zlib stream of `bytes`.
std::string deflate_bytes(std::string_view bytes);

// Record lookups made only of the data-file layer, for checking that layer against real and
// damaged modules: one verse of a compressed verse-keyed module by its numbering position,
// and one entry of a compressed dictionary by its key as stored.
Result<SwordEntry> read_compressed_verse(ConfigurationFields const& fields,
                                         std::filesystem::path const& library,
                                         std::string_view testament, std::size_t position);
Result<SwordEntry> read_compressed_dictionary_entry(ConfigurationFields const& fields,
                                                    std::filesystem::path const& library,
                                                    std::string_view key);

}  // namespace tamsel::sword::testing
