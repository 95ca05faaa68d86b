/*
 * Checks SHA-1 and SHA-256 digests against published vectors, and UUID texts against their
 * standard form. Digests are made both by one-call helpers and by a Digest that takes pieces
 * through update before a single finish. Name UUIDs must repeat for equal names, while random ones
 * can only be checked by shape.
 */
#include "base/digest.h"

#include <gtest/gtest.h>

#include "base/text.h"
#include "base/uuid.h"

namespace tamsel {
namespace {

// The FIPS 180 vectors; a digest fed in pieces equals the one of the whole text.
TEST(Digest, GivesTheStandardVectorsWholeOrInPieces) {
    EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256_hex("abc"),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(hex_text(sha256("abc")), sha256_hex("abc"));

    Digest sha1(Digest::Algorithm::Sha1);
    sha1.update("a");
    // An empty piece must leave the running state as it was.
    sha1.update("");
    sha1.update("bc");
    EXPECT_EQ(sha1.finish_hex(), "a9993e364706816aba3e25717850c26c9cd0d89d");

    Digest pieces(Digest::Algorithm::Sha256);
    pieces.update("ab");
    pieces.update("c");
    EXPECT_EQ(pieces.finish(), sha256("abc"));
}

TEST(Uuid, NameUuidsAreTheStandardOnesAndRandomOnesCarryVersionFour) {
    // The URL-namespace example that Python's uuid.uuid5 documents.
    EXPECT_EQ(url_name_uuid("http://www.python.org"), "5e077b6f-5fcc-5a59-b52a-0092db3520c3");
    EXPECT_EQ(url_name_uuid("x"), url_name_uuid("x"));
    EXPECT_NE(url_name_uuid("x"), url_name_uuid("y"));

    auto const first = random_uuid(), second = random_uuid();
    EXPECT_NE(first, second);
    ASSERT_EQ(first.size(), 36u);
    for (std::size_t index = 0; index < first.size(); ++index) {
        // The 8-4-4-4-12 grouping fixes these positions, so a stray hyphen fails as surely as a
        // missing one.
        bool const hyphen = index == 8 || index == 13 || index == 18 || index == 23;
        EXPECT_EQ(first[index] == '-', hyphen) << first;
    }
    EXPECT_EQ(first[14], '4');
    // The variant bits 10 leave 8, 9, a or b as this digit.
    EXPECT_NE(std::string_view("89ab").find(first[19]), std::string_view::npos) << first;
}

}  // namespace
}  // namespace tamsel
