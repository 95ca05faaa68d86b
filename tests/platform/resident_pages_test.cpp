#include "platform/resident_pages.h"

#include <array>
#include <cstddef>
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

}  // namespace
}  // namespace tamsel::platform
