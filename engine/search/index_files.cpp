/*
 * Gives each module path a repeatable index file name, describes a module file's present state as
 * one line of text, and opens the temporary file an index is built in. The name comes from
 * module_path_hash, which feeds the path's pieces to a SipHash object; index_file_name prints the
 * result. That object is stateful: writes accumulate in order, and finish comes once, at the end.
 */
#include "engine/search/index_files.h"

#include <cerrno>
#include <chrono>
#include <cstdio>

namespace tamsel {

namespace {

// SipHash with c compression rounds and d finalisation rounds over one message.
class SipHash {
  public:
    SipHash(std::uint64_t k0, std::uint64_t k1, int c_rounds, int d_rounds)
        : m_c(c_rounds), m_d(d_rounds) {
        // The hash names files on disk, so a changed constant, key or round count would leave
        // existing indexes under names nobody asks for.
        m_v0 = k0 ^ 0x736f6d6570736575ULL;
        m_v1 = k1 ^ 0x646f72616e646f6dULL;
        m_v2 = k0 ^ 0x6c7967656e657261ULL;
        m_v3 = k1 ^ 0x7465646279746573ULL;
    }

    void write(std::string_view bytes) {
        for (unsigned char byte : bytes) {
            // Bytes fill the block from its low end, and unsigned char keeps a byte such as 0xC3
            // from sign-extending over the bits above it.
            m_tail |= static_cast<std::uint64_t>(byte) << (8 * m_tail_length);
            ++m_length;
            if (++m_tail_length == 8) {
                compress(m_tail);
                m_tail = 0;
                m_tail_length = 0;
            }
        }
    }

    void write_u64(std::uint64_t value) {
        char bytes[8];
        for (int index = 0; index < 8; ++index)
            bytes[index] = static_cast<char>((value >> (8 * index)) & 0xFF);
        write(std::string_view(bytes, 8));
    }

    std::uint64_t finish() {
        // At most seven bytes are left over here, so the top byte is free for the length modulo
        // 256.
        std::uint64_t last = m_tail | (static_cast<std::uint64_t>(m_length & 0xFF) << 56);
        compress(last);
        m_v2 ^= 0xFF;
        for (int round = 0; round < m_d; ++round)
            sip_round();
        return m_v0 ^ m_v1 ^ m_v2 ^ m_v3;
    }

  private:
    static std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

    void sip_round() {
        m_v0 += m_v1;
        m_v1 = rotl(m_v1, 13);
        m_v1 ^= m_v0;
        m_v0 = rotl(m_v0, 32);
        m_v2 += m_v3;
        m_v3 = rotl(m_v3, 16);
        m_v3 ^= m_v2;
        m_v0 += m_v3;
        m_v3 = rotl(m_v3, 21);
        m_v3 ^= m_v0;
        m_v2 += m_v1;
        m_v1 = rotl(m_v1, 17);
        m_v1 ^= m_v2;
        m_v2 = rotl(m_v2, 32);
    }

    void compress(std::uint64_t block) {
        m_v3 ^= block;
        for (int round = 0; round < m_c; ++round)
            sip_round();
        m_v0 ^= block;
    }

    int m_c, m_d;
    std::uint64_t m_v0, m_v1, m_v2, m_v3;
    std::uint64_t m_tail = 0;
    int m_tail_length = 0;
    std::uint64_t m_length = 0;
};

// Seconds between 1601-01-01 and 1970-01-01, the two epochs of file times.
constexpr std::int64_t seconds_from_1601_to_1970 = 11'644'473'600;

}  // namespace

std::uint64_t module_path_hash(std::string_view path) {
    SipHash hash(0, 0, 1, 3);
    std::uint64_t hashed = 0;
    auto piece = [&](std::string_view bytes) {
        hash.write(bytes);
        hashed += bytes.size();
        // Separators never reach the hash, so this count tells splits apart: "a/bc" and "ab/c"
        // write the same three bytes, but the rotation makes lengths 1, 2 and 2, 1 end in
        // different counts.
        hashed = (hashed >> 2) | (hashed << 62);
    };
    std::size_t start = 0;
    for (std::size_t index = 0; index < path.size(); ++index) {
        if (path[index] != '/')
            continue;
        if (index > start)
            piece(path.substr(start, index - start));
        start = index + 1;
        // A "." piece right after a separator names the same folder and is left out.
        auto tail = path.substr(start);
        // Stepping over the dot alone is enough, because the next "/" then sits at `start` and
        // yields no piece: "a/./b" gives "a" and "b". A "." that opens the path follows no
        // separator and is hashed.
        if (tail == "." || (tail.size() >= 2 && tail[0] == '.' && tail[1] == '/'))
            start += 1;
    }
    if (start < path.size())
        piece(path.substr(start));
    hash.write_u64(hashed);
    return hash.finish();
}

std::string index_file_name(std::string_view prefix, std::string_view module_path) {
    // Sixteen digits for 64 bits, plus the terminator.
    char hex[17];
    std::snprintf(hex, sizeof hex, "%llx",
                  static_cast<unsigned long long>(module_path_hash(module_path)));
    return std::string(prefix) + hex + ".sqlite";
}

Result<std::string> module_file_stamp(std::string_view module_path, std::string_view suffix) {
    auto stamp = TRY(platform::file_stamp(std::filesystem::path(module_path)));
    auto since_1970 = std::chrono::duration_cast<std::chrono::nanoseconds>(
                          std::chrono::file_clock::to_sys(stamp.modified).time_since_epoch())
                          .count();
    // Floor division, so that a time before 1970 still counts whole intervals.
    std::int64_t intervals_1970 = since_1970 / 100 - (since_1970 % 100 < 0 ? 1 : 0);
    // A second holds ten million intervals, so a file written at 1970-01-01 00:00 UTC counts
    // 116444736000000000.
    std::int64_t intervals = intervals_1970 + seconds_from_1601_to_1970 * 10'000'000;
    return std::string(module_path) + ":" + std::to_string(stamp.size) +
           ":SystemTime { intervals: " + std::to_string(intervals) + " }:" + std::string(suffix);
}

Result<platform::TemporaryFile> create_index_temporary(std::filesystem::path const& folder) {
    auto const exists = os_error(EEXIST);
    while (true) {
        auto file =
            platform::TemporaryFile::create_exclusive(folder / (".tmp" + platform::random_name(6)));
        // Only a name already taken is worth another draw; success and other errors return at
        // once.
        if (file || file.error() != exists)
            return file;
    }
}

}  // namespace tamsel
