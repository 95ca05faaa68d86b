#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tamsel::testing {

// One member of a hand-made tar archive. `declared` overrides the size its header states
// (the data written is always `content`).
struct TarMember {
    std::string name;
    std::string content;
    char type = '0';  // '0' a file, '5' a folder, '2' a link
    std::optional<std::uint64_t> declared = std::nullopt;
};

// A ustar archive of the members, gzip-compressed.
std::string tar_gz(std::vector<TarMember> const& members);

// One entry of a hand-made ZIP archive. A `declared` size other than the content's is
// written into both headers; `mode` is a Unix mode stored in the external attributes.
struct ZipMember {
    std::string name;
    std::string content;
    std::optional<std::uint32_t> mode = std::nullopt;
    bool deflate = false;
    std::optional<std::uint32_t> declared = std::nullopt;
};

// A ZIP archive of the members, with a correct CRC of each content.
std::string zip_archive(std::vector<ZipMember> const& members);

void write_bytes(std::filesystem::path const& file, std::string const& bytes);
std::string read_bytes(std::filesystem::path const& file);

}  // namespace tamsel::testing
