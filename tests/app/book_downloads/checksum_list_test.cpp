/*
 * Hands small made-up checksum lists to the two list readers and checks which lines survive. One
 * reader looks up a single file name and returns its checksum as text; the other gathers the
 * well-formed lines of a clear-signed list. The last test covers the digest checks that such text
 * still has to pass.
 */
#include "app/book_downloads/checksum_list.h"

#include <gtest/gtest.h>

namespace tamsel::testing {
namespace {

using namespace book_downloads;

std::string const digest_a(64, 'a');
// Capital letters and a digit: the tests using it show that upper case counts as hex and comes
// back unchanged.
std::string const digest_b = std::string(63, 'B') + "0";

TEST(ListedChecksum, FindsTheFirstLineNamingTheFileExactly) {
    std::string const list = "# comment\r\n" + digest_b + " one-space.bible\n" + digest_a +
                             "  other.bible\r\n" + digest_b + "  \tbibles/kjv.bible  \r\n" +
                             digest_a + "  bibles/kjv.bible\n";
    struct Case {
        char const* file;
        std::optional<std::string> checksum;
    };
    Case const cases[] = {
        {"bibles/kjv.bible", digest_b},  // trimmed name, carriage return dropped, first wins
        {"other.bible", digest_a},
        {"one-space.bible", std::nullopt},  // one space does not separate
        {"bibles/KJV.bible", std::nullopt},
        {"kjv.bible", std::nullopt},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(listed_checksum(list, c.file), c.checksum);
    }
    // The checksum is given as written, for the caller to judge.
    EXPECT_EQ(listed_checksum("abc  x\n", "x"), "abc");
}

TEST(ArchiveChecksums, ReadsAClearSignedListUpToItsSignature) {
    // Four lines must be left out: one space, 63 digits, the letter g, and a line after the
    // signature. That last one is well formed, so only stopping at the signature header excludes
    // it. The star before the first name is dropped, while the double space inside the second kept
    // name stays.
    std::string const list =
        "-----BEGIN PGP SIGNED MESSAGE-----\r\nHash: SHA256\r\n\r\n" + digest_a +
        "  *engwebp/01-GEN.usfm\r\n" + digest_b + " one-space.usfm\n" + std::string(63, 'a') +
        "  short.usfm\n" + std::string(64, 'g') + "  not-hex.usfm\n" + digest_b +
        "  two  spaces.usfm\n-----BEGIN PGP SIGNATURE-----\n" + digest_a + "  after.usfm\n";
    auto const entries = read_archive_checksums(list);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].digest, digest_a);
    EXPECT_EQ(entries[0].name, "engwebp/01-GEN.usfm");
    EXPECT_EQ(entries[1].digest, digest_b);
    EXPECT_EQ(entries[1].name, "two  spaces.usfm");
}

TEST(SameChecksum, IgnoresLetterCaseOnly) {
    EXPECT_TRUE(same_checksum("abcDEF", "ABCdef"));
    EXPECT_FALSE(same_checksum("abc", "abcd"));
    EXPECT_FALSE(same_checksum("abc", "abd"));
    EXPECT_TRUE(is_sha256_text(digest_b));
    EXPECT_FALSE(is_sha256_text(std::string(65, 'a')));
}

}  // namespace
}  // namespace tamsel::testing
