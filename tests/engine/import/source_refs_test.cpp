/*
 * Pins down how verse numbers such as "3a-5b" and OSIS identities such as "Gen.1.3" become
 * structured references, and which message each malformed input yields. Every test runs a table of
 * cases through one loop and traces the input text, so a failure names its row. The refusal tables
 * compare exact message text, so rewording an error or changing the order in which the pieces are
 * read breaks them.
 */
#include "engine/import/source_refs.h"
#include "tests/engine/import/import_fixture.h"

namespace tamsel::testing {
namespace {

using import::parse_osis_ref;
using import::parse_verse_spec;
using import::SourceVerseRef;
using import::VerseSpec;

// A spec holds the first verse, its part and the last verse. Without a dash the end repeats the
// start, so "3a" gives {3, "a", 3}. With one, the letters of the end are dropped, so "3a-5b" gives
// {3, "a", 5}. "5-3" is accepted here; the Unbound import refuses such a row itself.
TEST(ParseVerseSpec, ReadsNumbersPartsAndRanges) {
    struct Case {
        std::string_view text;
        VerseSpec spec;
    };
    Case const cases[] = {
        {"12", {12, "", 12}},  {"3a", {3, "a", 3}}, {"3-5", {3, "", 5}}, {"3a-5b", {3, "a", 5}},
        {"3ab", {3, "ab", 3}}, {"+7", {7, "", 7}},  {"007", {7, "", 7}}, {"5-3", {5, "", 3}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        auto const spec = parse_verse_spec(c.text);
        // ASSERT, because the next line dereferences the result.
        ASSERT_TRUE(spec) << spec.error().render();
        EXPECT_EQ(*spec, c.spec);
    }
}

TEST(ParseVerseSpec, RefusesWithTheNumberMessages) {
    struct Case {
        std::string_view text, message;
    };
    // The rows fit a part taken off the end before the number is read: "x" leaves an empty string,
    // while "a3" ends in a digit and fails on its letter. 4294967296 is one more than 32 unsigned
    // bits can hold.
    Case const cases[] = {
        {"-3", "cannot parse integer from empty string"},
        {"3-", "cannot parse integer from empty string"},
        {"x-y", "cannot parse integer from empty string"},
        {"", "cannot parse integer from empty string"},
        {"+", "invalid digit found in string"},
        {"a3", "invalid digit found in string"},
        {"3 ", "invalid digit found in string"},
        {"4294967296", "number too large to fit in target type"},
        // The end side is read first.
        {"x-4294967296", "number too large to fit in target type"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(error_of(parse_verse_spec(c.text)), c.message);
    }
}

TEST(ParseOsisRef, ReadsIdentities) {
    struct Case {
        std::string_view text;
        SourceVerseRef ref;
    };
    Case const cases[] = {
        {"Gen.1.3", {"GEN", 1, 3, "", 3}},    {"1Cor.13.4", {"1CO", 13, 4, "", 4}},
        {"Ezek.2.1b", {"EZK", 2, 1, "b", 1}}, {"Gen.1.1.5", {"GEN", 1, 1, "", 1}},
        {"Ps.23.1-3", {"PSA", 23, 1, "", 3}}, {"Prov.3.5", {"PRO", 3, 5, "", 5}},
        {"Nah.1.1", {"NAM", 1, 1, "", 1}},    {"1Macc.2.3", {"1MA", 2, 3, "", 3}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        auto const ref = parse_osis_ref(c.text);
        ASSERT_TRUE(ref) << ref.error().render();
        EXPECT_EQ(*ref, c.ref);
    }
}

TEST(ParseOsisRef, RefusesBadIdentities) {
    struct Case {
        std::string_view text, message;
    };
    // The identity is split at its dots, so in "Gen.1.1-Gen.1.3" the verse piece is "1-Gen", whose
    // end has no number.
    Case const cases[] = {
        {"Gen.1", "Invalid source verse identity: Gen.1"},
        {"", "Invalid source verse identity: "},
        {"Nowhere.1.1", "Unknown source book Nowhere"},
        {"gen.1a.1", "invalid digit found in string"},
        {"Gen.1.1-Gen.1.3", "cannot parse integer from empty string"},
        // The verse piece is read before the chapter piece.
        {"Gen.x.", "cannot parse integer from empty string"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(error_of(parse_osis_ref(c.text)), c.message);
    }
}

}  // namespace
}  // namespace tamsel::testing
