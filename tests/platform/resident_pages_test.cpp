#include "platform/resident_pages.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <fstream>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tamsel::platform {
namespace {

// Sixteen pages of read-only data of the test program, as the stored front end is of the
// program: every byte known.
constexpr std::array<unsigned char, 16 * 4096> read_only_bytes = [] {
    std::array<unsigned char, 16 * 4096> bytes{};
    for (std::size_t index = 0; index < bytes.size(); ++index)
        bytes[index] = static_cast<unsigned char>(index * 7 + 3);
    return bytes;
}();

// Released pages read back as they were, whether they are the program's read-only data or
// memory that the process wrote, which dropping instead of paging out would zero.
TEST(ReleaseResidentPages, KeepsWhatThePagesHold) {
    std::vector<unsigned char> written(64 * 4096);
    for (std::size_t index = 0; index < written.size(); ++index)
        written[index] = static_cast<unsigned char>(index % 251 + 1);
    auto const written_copy = written;

    release_resident_pages(read_only_bytes);
    release_resident_pages(written);
    release_resident_pages({written.data() + 1, 5});  // less than a page: nothing to do

    for (std::size_t index = 0; index < read_only_bytes.size(); ++index)
        ASSERT_EQ(read_only_bytes[index], static_cast<unsigned char>(index * 7 + 3)) << index;
    EXPECT_EQ(written, written_copy);
}

// The whole pages inside `bytes`: how many this process maps, and how many the system caches.
struct PageCounts {
    std::size_t pages = 0, mapped = 0, cached = 0;
};

PageCounts count_pages(std::span<unsigned char const> bytes) {
    constexpr std::uintptr_t page = 4096;
    auto const start = (reinterpret_cast<std::uintptr_t>(bytes.data()) + page - 1) / page * page;
    auto const end = (reinterpret_cast<std::uintptr_t>(bytes.data()) + bytes.size()) / page * page;
    PageCounts counts;
    counts.pages = (end - start) / page;
    std::vector<std::uint64_t> entries(counts.pages);
    std::vector<unsigned char> cached(counts.pages);
    int const pagemap = ::open("/proc/self/pagemap", O_RDONLY);
    auto const length = static_cast<ssize_t>(entries.size() * sizeof entries[0]);
    if (pagemap < 0 ||
        ::pread(pagemap, entries.data(), static_cast<std::size_t>(length),
                static_cast<off_t>(start / page * sizeof entries[0])) != length ||
        ::mincore(reinterpret_cast<void*>(start), end - start, cached.data()) != 0)
        ADD_FAILURE() << "cannot read the pages' state";
    if (pagemap >= 0)
        ::close(pagemap);
    for (std::size_t index = 0; index < counts.pages; ++index) {
        counts.mapped += (entries[index] >> 63) & 1;
        counts.cached += cached[index] & 1;
    }
    return counts;
}

// The program's read-only data leaves the process's mapping but stays in the system's cache,
// whoever owns the program's file: paging out would be refused to a user who may not write
// it, and would take the pages from the cache.
TEST(ReleaseResidentPages, DropsReadOnlyDataFromTheMappingOnly) {
    unsigned sum = 0;
    for (auto byte : read_only_bytes)
        sum += byte;
    ASSERT_GT(sum, 0u);
    auto const before = count_pages(read_only_bytes);
    ASSERT_GT(before.pages, 0u);
    ASSERT_EQ(before.mapped, before.pages);

    release_resident_pages(read_only_bytes);

    auto const after = count_pages(read_only_bytes);
    EXPECT_EQ(after.mapped, 0u);
    EXPECT_EQ(after.cached, after.pages);
}

// What the process wrote, and what the loader wrote when it relocated the program: releasing
// the code must leave both as they are.
int written_value = 1;
int twice(int value) {
    return 2 * value;
}
int (*const relocated_function)(int) = twice;

// KiB of resident code (executable mappings) of the file that holds `address`.
long long resident_code_kib(void const* address) {
    struct Mapping {
        std::uintptr_t start, end;
        bool executable;
        std::string file;
        long long rss = 0;
    };
    std::vector<Mapping> mappings;
    std::ifstream smaps("/proc/self/smaps");
    for (std::string line; std::getline(smaps, line);) {
        long long value = 0;
        if (std::sscanf(line.c_str(), "Rss: %lld kB", &value) == 1) {
            mappings.back().rss = value;
            continue;
        }
        std::istringstream fields(line);
        std::string range, permissions, offset, device, inode, file;
        if (!(fields >> range >> permissions >> offset >> device >> inode) ||
            range.find('-') == std::string::npos || range.back() == ':')
            continue;
        std::getline(fields >> std::ws, file);
        mappings.push_back({std::stoull(range, nullptr, 16),
                            std::stoull(range.substr(range.find('-') + 1), nullptr, 16),
                            permissions.find('x') != std::string::npos, file});
    }
    auto const at = reinterpret_cast<std::uintptr_t>(address);
    std::string file;
    for (auto const& mapping : mappings)
        if (at >= mapping.start && at < mapping.end)
            file = mapping.file;
    long long total = 0;
    for (auto const& mapping : mappings)
        if (mapping.executable && !file.empty() && mapping.file == file)
            total += mapping.rss;
    return total;
}

// The executable's code and that of the module asked for go; other modules' code and every
// written segment stay.
TEST(ReleaseProgramCodePages, DropsTheProgramsCodeAndNothingWritten) {
    written_value = 42;
    void const* const program = reinterpret_cast<void const*>(&resident_code_kib);
    void const* const module = reinterpret_cast<void const*>(&::dladdr);
    void const* const other = reinterpret_cast<void const*>(&std::terminate);
    auto const program_before = resident_code_kib(program);
    auto const module_before = resident_code_kib(module);
    auto const other_before = resident_code_kib(other);
    ASSERT_GT(program_before, 0);
    ASSERT_GT(module_before, 0);

    release_program_code_pages(module);

    EXPECT_LT(resident_code_kib(program), program_before);
    EXPECT_LT(resident_code_kib(module), module_before);
    EXPECT_GE(resident_code_kib(other), other_before);
    EXPECT_EQ(written_value, 42);
    EXPECT_EQ(relocated_function(21), 42);
    for (std::size_t index = 0; index < read_only_bytes.size(); ++index)
        ASSERT_EQ(read_only_bytes[index], static_cast<unsigned char>(index * 7 + 3)) << index;
}

}  // namespace
}  // namespace tamsel::platform
