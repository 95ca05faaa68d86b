#include "converters/sword/data_files.h"

#include <fcntl.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>

#include "base/text.h"
#include "platform/file_descriptor.h"

namespace tamsel::sword {
namespace {

namespace fs = std::filesystem;

constexpr char const* data_path_outside = "Module DataPath must stay inside its library";

// Component-wise: "/a/bc" does not lie inside "/a/b".
bool is_inside(fs::path const& inner, fs::path const& outer) {
    auto outer_it = outer.begin();
    auto inner_it = inner.begin();
    for (; outer_it != outer.end(); ++outer_it, ++inner_it) {
        if (inner_it == inner.end() || *inner_it != *outer_it)
            return false;
    }
    return true;
}

bool stays_inside(std::string_view value) {
    if (value.starts_with('/') || value.starts_with('\\'))
        return false;
    // A drive letter ("C:modules") names another root on the systems that know drives.
    bool letter = (value.size() >= 2) &&
                  ((value[0] >= 'A' && value[0] <= 'Z') || (value[0] >= 'a' && value[0] <= 'z'));
    if (letter && value[1] == ':')
        return false;
    std::size_t start = 0;
    while (start <= value.size()) {
        std::size_t end = value.find_first_of("/\\", start);
        if (end == std::string_view::npos)
            end = value.size();
        if (value.substr(start, end - start) == "..")
            return false;
        start = end + 1;
    }
    return true;
}

std::unexpected<Error> outside_data(std::uint64_t offset, std::uint64_t length,
                                    std::size_t available) {
    return failure("Index outside data: offset " + std::to_string(offset) + ", length " +
                   std::to_string(length) + ", available " + std::to_string(available));
}

}  // namespace

Result<fs::path> resolve_data_path(ConfigurationFields const& fields, fs::path const& library) {
    auto value = lookup(fields, "DataPath");
    if (!value || !stays_inside(*value))
        return failure(data_path_outside);
    fs::path target = library / fs::path(std::string(*value));
    std::error_code error;
    // Dictionaries name a file prefix rather than a folder, so a missing target is checked
    // through its folder.
    fs::path checked = fs::exists(target, error) ? target : target.parent_path();
    if (checked.empty())
        return failure("Missing data parent");
    auto canonical = fs::canonical(checked, error);
    if (error)
        return failure(os_error(error.value()));
    auto canonical_library = fs::canonical(library, error);
    if (error)
        return failure(os_error(error.value()));
    if (!is_inside(canonical, canonical_library))
        return failure("Module data escapes library through a symbolic link");
    return target;
}

fs::path data_file_name(fs::path const& base, std::string_view suffix) {
    return fs::path(base.string() + std::string(suffix));
}

Result<std::string> read_module_file(fs::path const& library, fs::path const& file,
                                     std::uint64_t limit) {
    std::error_code error;
    auto canonical_library = fs::canonical(library, error);
    if (error)
        return failure(library.string() + ": " + os_error_text(error.value()));
    auto canonical = fs::canonical(file, error);
    if (error)
        return failure(os_error(error.value()));
    if (!is_inside(canonical, canonical_library))
        return failure("Data file escapes module library");

    // Not blocking: a named pipe planted in a module must not hang the load.
    auto descriptor = TRY(platform::FileDescriptor::open(canonical, O_RDONLY | O_NONBLOCK));
    if (TRY(platform::descriptor_size(descriptor.get())) > limit)
        return failure("Module file exceeds size limit");

    // Read one byte past the limit, so that a file that grew meanwhile is noticed.
    auto contents =
        TRY(platform::read_up_to(descriptor.get(), static_cast<std::size_t>(limit) + 1));
    if (contents.size() > limit)
        return failure("Module file exceeds size limit");
    return contents;
}

Result<std::uint32_t> read_u32_le(std::string_view bytes, std::uint64_t offset) {
    auto slice = TRY(data_slice(bytes, offset, 4));
    std::uint32_t value = 0;
    for (int index = 3; index >= 0; --index)
        value = (value << 8) | static_cast<unsigned char>(slice[index]);
    return value;
}

Result<std::uint16_t> read_u16_le(std::string_view bytes, std::uint64_t offset) {
    auto slice = TRY(data_slice(bytes, offset, 2));
    return static_cast<std::uint16_t>(static_cast<unsigned char>(slice[0]) |
                                      (static_cast<unsigned char>(slice[1]) << 8));
}

Result<std::string_view> data_slice(std::string_view bytes, std::uint64_t offset,
                                    std::uint64_t length) {
    // Both values come from 32-bit fields, so their sum fits in 64 bits.
    if (offset > bytes.size() || length > bytes.size() - offset)
        return outside_data(offset, length, bytes.size());
    return bytes.substr(static_cast<std::size_t>(offset), static_cast<std::size_t>(length));
}

Result<void> check_compression(ConfigurationFields const& fields) {
    auto value = lookup(fields, "CompressType");
    if (!value)
        return failure("Unsupported compression: LZSS");
    if (!equals_ignoring_ascii_case(*value, "ZIP"))
        return failure("Unsupported compression: " + std::string(*value));
    return {};
}

Result<std::string> inflate_block(std::string_view bytes, std::uint64_t limit) {
    constexpr std::size_t input_chunk = 32 * 1024;
    constexpr std::size_t first_output = 64 * 1024;
    auto invalid = [](char const* reason) {
        return failure(std::string("Invalid compressed block: ") + reason);
    };

    z_stream stream{};
    if (inflateInit(&stream) != Z_OK)
        return invalid(stream.msg ? stream.msg : "cannot start the decoder");
    struct EndStream {
        z_stream* stream;
        ~EndStream() { inflateEnd(stream); }
    } end_stream{&stream};

    std::string out;
    std::size_t consumed = 0;
    std::size_t produced = 0;
    while (true) {
        if (stream.avail_in == 0 && consumed < bytes.size()) {
            std::size_t chunk = std::min(input_chunk, bytes.size() - consumed);
            stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data() + consumed));
            stream.avail_in = static_cast<uInt>(chunk);
            consumed += chunk;
        }
        if (produced == out.size()) {
            // One byte more than the limit may come out, which tells a block at the limit
            // from one above it.
            if (produced > limit)
                return failure("Decompressed block exceeds limit");
            out.resize(std::min<std::uint64_t>(std::max(produced * 2, first_output), limit + 1));
        }
        stream.next_out = reinterpret_cast<Bytef*>(out.data() + produced);
        stream.avail_out = static_cast<uInt>(out.size() - produced);
        int status = inflate(&stream, Z_NO_FLUSH);
        produced = out.size() - stream.avail_out;
        if (produced > limit)
            return failure("Decompressed block exceeds limit");
        if (status == Z_STREAM_END)
            break;
        if (status == Z_NEED_DICT)
            return invalid("a preset dictionary is required");
        if (status != Z_OK && status != Z_BUF_ERROR)
            return invalid(stream.msg ? stream.msg : "corrupt data");
        bool input_done = stream.avail_in == 0 && consumed == bytes.size();
        if (input_done && stream.avail_out > 0)
            return invalid("unexpected end of stream");
    }
    out.resize(produced);
    return out;
}

}  // namespace tamsel::sword
