#pragma once

// The layer under every module driver: where the data files lie, how they are read (inside
// the library folder and below a size limit), bounded little-endian access to their records
// and the inflation of compressed blocks. Drivers touch files through nothing else.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"
#include "converters/sword/conf.h"

namespace tamsel::sword {

// No data file or index of a module may be larger: a load holds a few of them at a time.
inline constexpr std::uint64_t module_file_limit = 512ull * 1024 * 1024;
// No compressed block may inflate to more.
inline constexpr std::uint64_t inflated_block_limit = 64ull * 1024 * 1024;

// The library joined with "DataPath", which must be a relative path without ".." that does
// not lead out of the library through a symbolic link. The path is returned as joined, not
// made canonical. Fails with "Module DataPath must stay inside its library", "Missing data
// parent", "Module data escapes library through a symbolic link" or the operating system's
// error text.
Result<std::filesystem::path> resolve_data_path(ConfigurationFields const& fields,
                                                std::filesystem::path const& library);

// A driver's file name: the suffix appended to the text of the path ("ot" + ".vss").
std::filesystem::path data_file_name(std::filesystem::path const& base, std::string_view suffix);

// The whole file, which must lie inside the library (links resolved) and hold at most
// `limit` bytes. Fails with "Data file escapes module library", "Module file exceeds size
// limit" or the operating system's error text (prefixed by the library path when the library
// itself cannot be resolved).
Result<std::string> read_module_file(std::filesystem::path const& library,
                                     std::filesystem::path const& file,
                                     std::uint64_t limit = module_file_limit);

// Bounded reads: the wanted bytes must lie inside `bytes`, else "Index outside data: offset
// {}, length {}, available {}". Offsets and lengths are 64-bit, so values read from a file
// cannot wrap around.
Result<std::uint32_t> read_u32_le(std::string_view bytes, std::uint64_t offset);
Result<std::uint16_t> read_u16_le(std::string_view bytes, std::uint64_t offset);
Result<std::string_view> data_slice(std::string_view bytes, std::uint64_t offset,
                                    std::uint64_t length);

// Compressed drivers accept only "CompressType" ZIP; otherwise "Unsupported compression: {}"
// with the value, or LZSS when none is given.
Result<void> check_compression(ConfigurationFields const& fields);

// One zlib stream inflated. Fails with "Decompressed block exceeds limit" when more than
// `limit` bytes come out, and with "Invalid compressed block: {}" and the decoder's error.
Result<std::string> inflate_block(std::string_view bytes,
                                  std::uint64_t limit = inflated_block_limit);

}  // namespace tamsel::sword
