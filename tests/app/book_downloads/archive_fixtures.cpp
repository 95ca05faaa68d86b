/*
 * Builds gzip-compressed tar archives and ZIP archives in memory, field by field, and reads and
 * writes whole files as bytes. The tar builder strings headers and padded contents together and
 * compresses the result once at the end. The ZIP builder grows two strings in step, the entries
 * and the directory that points back at them, and joins them after the last member. A declared
 * size changes only the headers, not the bytes or the padding that follow.
 */
#include "tests/app/book_downloads/archive_fixtures.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <zlib.h>

namespace tamsel::testing {

namespace {

// Writes width - 1 digits, zero-padded on the left, and leaves the field's last byte alone; 0644
// in a field of 8 becomes 0000644.
void octal(char* field, std::size_t width, std::uint64_t value) {
    std::string digits;
    do {
        digits.insert(digits.begin(), static_cast<char>('0' + (value & 7)));
        value >>= 3;
    } while (value);
    if (digits.size() > width - 1)
        throw std::runtime_error("tar field too small");
    digits.insert(0, width - 1 - digits.size(), '0');
    std::memcpy(field, digits.data(), digits.size());
}

std::string gzip(std::string const& data) {
    z_stream stream{};
    // Window bits of 31 are 15 for the largest window plus 16, which makes zlib write a gzip
    // header and trailer.
    if (deflateInit2(&stream, 6, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    // deflateBound gives the worst case, so a single call with Z_FINISH has room to end the
    // stream.
    std::string out(deflateBound(&stream, data.size()) + 64, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

std::string raw_deflate(std::string const& data) {
    z_stream stream{};
    // Negative window bits give a bare deflate stream, the form ZIP method 8 stores.
    if (deflateInit2(&stream, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    std::string out(deflateBound(&stream, data.size()) + 64, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// Low byte first, as ZIP requires: 0x04034b50 comes out as 50 4b 03 04.
void put16(std::string& out, std::uint32_t value) {
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>((value >> 8) & 0xFF);
}
void put32(std::string& out, std::uint32_t value) {
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

}  // namespace

std::string tar_gz(std::vector<TarMember> const& members) {
    std::string tar;
    for (auto const& member : members) {
        char header[512] = {};
        std::memcpy(header, member.name.data(), std::min<std::size_t>(member.name.size(), 100));
        octal(header + 100, 8, member.type == '5' ? 0755 : 0644);
        octal(header + 108, 8, 0);
        octal(header + 116, 8, 0);
        octal(header + 124, 12, member.declared.value_or(member.content.size()));
        octal(header + 136, 12, 1700000000);
        header[156] = member.type;
        // The literal is split because \0 followed directly by 00 would be read as one octal
        // escape.
        std::memcpy(header + 257,
                    "ustar\0"
                    "00",
                    8);
        // The checksum counts its own field as eight spaces, so they must be in place before the
        // sum.
        std::memset(header + 148, ' ', 8);
        unsigned sum = 0;
        for (unsigned char c : header)
            sum += c;
        // Width 7 writes six digits, enough for the largest possible sum, 512 * 255 = 130560.
        octal(header + 148, 7, sum);
        tar.append(header, sizeof header);
        tar += member.content;
        // Content fills whole blocks: 513 bytes get 511 of padding, and the outer remainder turns
        // 512 into 0 when the content already fits.
        tar.append((512 - member.content.size() % 512) % 512, '\0');
    }
    tar.append(1024, '\0');
    return gzip(tar);
}

std::string zip_archive(std::vector<ZipMember> const& members) {
    std::string out;
    std::string directory;
    for (auto const& member : members) {
        auto crc = static_cast<std::uint32_t>(
            crc32(0, reinterpret_cast<Bytef const*>(member.content.data()),
                  static_cast<uInt>(member.content.size())));
        std::string data = member.deflate ? raw_deflate(member.content) : member.content;
        // Only the uncompressed size can be overridden; the compressed size and the CRC stay true.
        auto size = member.declared.value_or(static_cast<std::uint32_t>(member.content.size()));
        std::uint16_t method = member.deflate ? 8 : 0;
        // Taken before the header is written, since the directory must point at its first byte.
        auto offset = static_cast<std::uint32_t>(out.size());
        put32(out, 0x04034b50);
        put16(out, 20);
        put16(out, 0);
        put16(out, method);
        put32(out, 0);
        put32(out, crc);
        put32(out, static_cast<std::uint32_t>(data.size()));
        put32(out, size);
        put16(out, static_cast<std::uint32_t>(member.name.size()));
        put16(out, 0);
        out += member.name;
        out += data;

        put32(directory, 0x02014b50);
        put16(directory, member.mode ? (3 << 8) | 20 : 20);  // made on Unix when a mode is given
        put16(directory, 20);
        put16(directory, 0);
        put16(directory, method);
        put32(directory, 0);
        put32(directory, crc);
        put32(directory, static_cast<std::uint32_t>(data.size()));
        put32(directory, size);
        put16(directory, static_cast<std::uint32_t>(member.name.size()));
        put16(directory, 0);
        put16(directory, 0);
        put16(directory, 0);
        put16(directory, 0);
        // A Unix mode sits in the upper 16 bits: 0100644 becomes 0x81A40000.
        put32(directory, member.mode ? *member.mode << 16 : 0);
        put32(directory, offset);
        directory += member.name;
    }
    auto directory_offset = static_cast<std::uint32_t>(out.size());
    out += directory;
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, static_cast<std::uint32_t>(members.size()));
    put16(out, static_cast<std::uint32_t>(members.size()));
    put32(out, static_cast<std::uint32_t>(directory.size()));
    put32(out, directory_offset);
    put16(out, 0);
    return out;
}

void write_bytes(std::filesystem::path const& file, std::string const& bytes) {
    std::ofstream out(file, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string read_bytes(std::filesystem::path const& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace tamsel::testing
