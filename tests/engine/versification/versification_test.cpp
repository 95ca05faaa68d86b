#include "engine/versification/versification.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/engine/versification/verse_text.h"

namespace tamsel {
namespace {

using testing::verse;
using testing::verse_texts;

SharedVersification scheme(std::string_view text) {
    auto resolved = Versification::resolve(text);
    EXPECT_TRUE(resolved) << text << ": " << resolved.error().render();
    return resolved ? *resolved : nullptr;
}

TEST(Resolve, RefusesUnknownTexts) {
    struct Case {
        std::string_view text, message;
    };
    Case const cases[] = {
        {"ORG", "Unknown versification scheme: ORG"},
        {"", "Unknown versification scheme: "},
        {"org ", "Unknown versification scheme: org "},
        {"kjv", "Unknown versification scheme: kjv"},
        {"source:org", "Unknown versification scheme: source:org"},
        {"vrs", "Unknown versification scheme: vrs"},
        {"VRS:GEN 1:31", "Unknown versification scheme: VRS:GEN 1:31"},
        {"vrs:", "Verse numbering file contains no numbering information"},
        {"vrs:GEN 1", "Invalid chapter limit"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        auto resolved = Versification::resolve(c.text);
        ASSERT_FALSE(resolved);
        EXPECT_EQ(resolved.error().render(), c.message);
    }
}

TEST(Resolve, NumberingTextIsNamedByTheWholeText) {
    auto first = scheme("vrs:GEN 1:31");
    auto second = scheme("vrs:GEN 1:31");
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->name(), "vrs:GEN 1:31");
    EXPECT_EQ(first->last_verses().at({"GEN", 1}), 31u);
    // Parsed again on every call: a scheme of its own each time.
    EXPECT_NE(first.get(), second.get());
}

TEST(Contains, FollowsLimitsMappingsAndExclusions) {
    auto custom = scheme(
        "vrs:GEN 1:31 2:25\n"
        "PSA 3:8\n"
        "PSA 3:0 = PSA 3:1\n"
        "GEN 5:2 = GEN 5:1\n"
        "-GEN 1:5\n"
        "-GEN 1:6b\n"
        "-PSA 3:0\n");
    ASSERT_TRUE(custom);
    struct Case {
        VerseRef verse;
        bool contained;
    };
    Case const cases[] =
        {
            {verse("GEN", 1, 1), true},
            {verse("GEN", 1, 31), true},
            {verse("GEN", 1, 32), false},
            {verse("GEN", 1, 0), false},
            {verse("GEN", 1, 3, "a"), true},  // the part plays no role within the limits
            {verse("GEN", 1, 5), false},
            {verse("GEN", 1, 5, "a"), true},  // only the excluded verse itself is left out
            {verse("GEN", 1, 6), true},
            {verse("GEN", 1, 6, "b"), false},
            {verse("GEN", 3, 1), false},
            {verse("GEN", 5, 2), true},   // a mapping key exists beyond the chapter limits
            {verse("PSA", 3, 0), false},  // an exclusion wins over a mapping key
            {verse("EXO", 1, 1), false},
        };
    for (auto const& c : cases) {
        SCOPED_TRACE(testing::verse_text(c.verse));
        EXPECT_EQ(custom->contains(c.verse), c.contained);
    }
}

struct MappingCase {
    std::string_view from;
    VerseRef verse;
    std::string_view to;
    std::vector<std::string> expected;
};

void expect_mappings(std::span<MappingCase const> cases) {
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " " + testing::verse_text(c.verse) + " to " +
                     std::string(c.to));
        auto from = scheme(c.from);
        auto to = scheme(c.to);
        ASSERT_TRUE(from && to);
        EXPECT_EQ(verse_texts(from->map_verse(c.verse, *to)), c.expected);
    }
}

TEST(MapVerse, BetweenBuiltInSchemes) {
    MappingCase const cases[] = {
        {"eng", verse("PSA", 51, 0), "org", {"PSA 51:1", "PSA 51:2"}},
        {"eng", verse("PSA", 51, 1), "org", {"PSA 51:3"}},
        {"eng", verse("GEN", 31, 55), "org", {"GEN 32:1"}},
        {"eng", verse("GEN", 32, 1), "org", {"GEN 32:2"}},
        {"eng", verse("GEN", 1, 1), "org", {"GEN 1:1"}},
        {"eng", verse("MAL", 4, 1), "org", {"MAL 3:19"}},
        {"eng", verse("MAL", 4, 6), "org", {"MAL 3:24"}},
        {"eng", verse("MAL", 4, 7), "org", {}},
        {"eng", verse("PSA", 3, 0), "org", {"PSA 3:1"}},
        {"org", verse("PSA", 51, 1), "eng", {"PSA 51:0"}},
        {"org", verse("PSA", 51, 2), "eng", {"PSA 51:0"}},
        {"org", verse("PSA", 51, 3), "eng", {"PSA 51:1"}},
        {"org", verse("GEN", 32, 1), "eng", {"GEN 31:55"}},
        {"org", verse("MAL", 3, 19), "eng", {"MAL 4:1"}},
        {"org", verse("PSA", 51, 0), "eng", {}},
        {"org", verse("MAL", 4, 1), "eng", {}},
        {"org", verse("GEN", 1, 31), "org", {"GEN 1:31"}},
        {"org", verse("GEN", 1, 99), "org", {}},
        {"lxx", verse("GEN", 31, 51), "org", {}},
        {"lxx", verse("GEN", 31, 51), "lxx", {}},
        {"rsc", verse("PSA", 141, 0), "org", {"PSA 142:1"}},
        {"vul", verse("DAG", 13, 5), "vul", {"DAG 13:5"}},
    };
    expect_mappings(cases);
}

TEST(MapVerse, DividedVersesOnBothSides) {
    // The source divides GEN 1:3 in two, each part standing for its own standard verse; the
    // target holds GEN 1:7 and 1:8 as the parts of standard GEN 1:3.
    std::string_view const source =
        "vrs:GEN 1:31\n"
        "GEN 1:3a = GEN 1:3\n"
        "GEN 1:3b = GEN 1:4\n"
        "GEN 1:10 = GEN 1:10a\n"
        "GEN 1:11 = GEN 1:3a\n";
    std::string_view const target =
        "vrs:GEN 1:31\n"
        "GEN 1:7 = GEN 1:3a\n"
        "GEN 1:8 = GEN 1:3b\n"
        "GEN 1:2 = GEN 1:20\n"
        "GEN 1:9 = GEN 1:4\n"
        "-GEN 1:9\n";
    MappingCase const cases[] = {
        // An undivided verse stands for all of its parts' standard verses; GEN 1:4 lands on
        // GEN 1:9, which the target excludes, and nothing else.
        {source, verse("GEN", 1, 3), target, {"GEN 1:7", "GEN 1:8"}},
        // A part that is not a key takes the undivided verse's rule.
        {source, verse("GEN", 1, 3, "c"), target, {"GEN 1:7", "GEN 1:8"}},
        {source, verse("GEN", 1, 3, "b"), target, {}},
        // A standard verse with a part matches only that part, and is its own counterpart,
        // part and all, where the target does not mention it.
        {source, verse("GEN", 1, 11), target, {"GEN 1:7"}},
        {source, verse("GEN", 1, 10), target, {"GEN 1:10a"}},
        {"org", verse("GEN", 1, 3), target, {"GEN 1:7", "GEN 1:8"}},
        // A verse the target maps elsewhere is not its own counterpart.
        {"org", verse("GEN", 1, 2), target, {}},
        {"org", verse("GEN", 1, 20), target, {"GEN 1:2"}},
        {target, verse("GEN", 1, 7), "org", {"GEN 1:3a"}},
    };
    expect_mappings(cases);
}

TEST(MapVerse, SchemesOfTheSameNameMapVersesToThemselves) {
    std::string_view const text = "vrs:GEN 1:31\nGEN 1:1 = GEN 1:2\n-GEN 1:4";
    MappingCase const cases[] = {
        {text, verse("GEN", 1, 1), text, {"GEN 1:1"}},
        {text, verse("GEN", 1, 3, "a"), text, {"GEN 1:3a"}},
        {text, verse("GEN", 1, 4), text, {}},
        {text, verse("GEN", 2, 1), text, {}},
    };
    expect_mappings(cases);
}

TEST(MapVerse, EmptyStandardListMapsToNothing) {
    MappingCase const cases[] = {
        {"vrs:GEN 1:31\nGEN 1:4 = GEN 1:3b-3a", verse("GEN", 1, 4), "org", {}},
        {"vrs:GEN 1:31\nGEN 1:4 = GEN 1:3b-3a", verse("GEN", 1, 5), "org", {"GEN 1:5"}},
    };
    expect_mappings(cases);
}

}  // namespace
}  // namespace tamsel
