/*
 * Checks the numbering schemes built into the program at two levels: the texts, byte for byte
 * against the shared data files, and the schemes parsed from them. For the schemes it looks at
 * sharing between callers, also across threads, and at chosen rows whose mapping is easy to get
 * wrong. Verses are compared in written form through the helpers of verse_text.h, so a failure
 * shows readable references.
 */
#include "engine/versification/builtin_schemes.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/versification/builtin_texts.h"
#include "tests/engine/versification/verse_text.h"

namespace tamsel {
namespace {

using testing::verse;
using testing::verse_texts;

// Read in binary so that no line ending is converted and the sizes match. A file that cannot be
// opened yields an empty string, which then fails the comparison.
std::string read_shared_file(std::string const& name) {
    std::ifstream file(std::string(TAMSEL_SHARED_DATA) + "/versification/" + name,
                       std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}

TEST(BuiltinTexts, AreThePublishedFilesByteForByte) {
    struct Case {
        std::string_view code;
        std::size_t bytes;
    };
    // The order counts too: the texts are compared with this table position by position.
    Case const cases[] = {{"org", 11'817}, {"eng", 18'787}, {"lxx", 29'247},
                          {"vul", 30'174}, {"rsc", 14'322}, {"rso", 19'635}};
    auto texts = builtin_texts();
    // Must hold before the loop, which uses the same index for both lists.
    ASSERT_EQ(texts.size(), std::size(cases));
    for (std::size_t index = 0; index < texts.size(); ++index) {
        SCOPED_TRACE(cases[index].code);
        EXPECT_EQ(texts[index].code, cases[index].code);
        EXPECT_EQ(texts[index].text.size(), cases[index].bytes);
        EXPECT_EQ(texts[index].text, read_shared_file(std::string(cases[index].code) + ".vrs"));
    }
}

TEST(BuiltinSchemes, ResolveOnceAndShare) {
    for (auto code : {"org", "eng", "lxx", "vul", "rsc", "rso"}) {
        SCOPED_TRACE(code);
        auto first = Versification::resolve(code);
        auto second = Versification::resolve(code);
        ASSERT_TRUE(first && second);
        // Equal addresses, not merely equal content: the second call must hand out the scheme the
        // first one did.
        EXPECT_EQ(first->get(), second->get());
        EXPECT_EQ((*first)->name(), code);
    }
    // Codes are matched exactly, so capitals find nothing. A numbering written out as text is no
    // built-in code either; both give null instead of an error.
    EXPECT_EQ(load_builtin_scheme("ORG"), nullptr);
    EXPECT_EQ(load_builtin_scheme("vrs:GEN 1:31"), nullptr);
}

TEST(BuiltinSchemes, ConcurrentFirstResolvesBuildOneScheme) {
    // Sized in advance, so each thread writes its own slot and the vector never moves while they
    // run. No lock is needed.
    std::vector<Versification const*> seen(8);
    std::vector<std::thread> threads;
    for (std::size_t index = 0; index < seen.size(); ++index)
        threads.emplace_back([&seen, index] { seen[index] = load_builtin_scheme("rso").get(); });
    for (auto& thread : threads)
        thread.join();
    ASSERT_NE(seen.front(), nullptr);
    for (auto scheme : seen)
        EXPECT_EQ(scheme, seen.front());
}

TEST(BuiltinSchemes, HoldTheTellingRows) {
    auto get = [](std::string_view code) { return load_builtin_scheme(code); };
    // Gives a verse's standard verses as text. "(no key)" sets a verse without a mapping apart
    // from one that maps to an empty list.
    auto standards = [&](std::string_view code, VerseRef const& key) {
        auto const& mappings = get(code)->mappings();
        auto found = mappings.find(key);
        return found == mappings.end() ? std::vector<std::string>{"(no key)"}
                                       : verse_texts(found->second);
    };
    EXPECT_EQ(get("org")->last_verses().at({"GEN", 3}), 24u);
    EXPECT_EQ(standards("org", verse("S3Y", 1, 29)), std::vector<std::string>{"DAG 3:52"});
    EXPECT_EQ(standards("eng", verse("GEN", 31, 55)), std::vector<std::string>{"GEN 32:1"});
    EXPECT_EQ(standards("eng", verse("PSA", 3, 0)), std::vector<std::string>{"PSA 3:1"});
    // One verse may stand for two: the psalm's title, verse 0 here, takes up two verses in the
    // standard numbering.
    EXPECT_EQ(standards("eng", verse("PSA", 51, 0)),
              (std::vector<std::string>{"PSA 51:1", "PSA 51:2"}));
    EXPECT_EQ(standards("eng", verse("ESG", 1, 1)), std::vector<std::string>{"ESG 1:1a"});
    EXPECT_TRUE(get("lxx")->excluded().contains(verse("GEN", 31, 51)));
    EXPECT_EQ(standards("rsc", verse("PSA", 141, 0)),
              (std::vector<std::string>{"PSA 142:0", "PSA 142:1"}));
    // Two verses of one scheme may share a standard verse, as 13:1 and 13:63 do here, so the
    // mapping cannot simply be turned round.
    EXPECT_EQ(standards("vul", verse("DAG", 13, 1)), std::vector<std::string>{"SUS 1:63"});
    EXPECT_EQ(standards("vul", verse("DAG", 13, 63)), std::vector<std::string>{"SUS 1:63"});
    // The lettered-verse definitions of lxx live on "#!" lines, which are comments.
    for (auto const& [key, list] : get("lxx")->mappings())
        ASSERT_TRUE(key.part.empty()) << testing::verse_text(key);
}

TEST(BuiltinSchemes, VulgateReversedRangeIsReadPutRight) {
    auto vul = load_builtin_scheme("vul");
    // DAG 3:52 also ends the line before, "DAG 3:24-52 = S3Y 1:1-29".
    EXPECT_EQ(verse_texts(vul->mappings().at(verse("DAG", 3, 52))),
              (std::vector<std::string>{"S3Y 1:29", "S3Y 1:30"}));
    EXPECT_EQ(verse_texts(vul->mappings().at(verse("DAG", 3, 53))),
              std::vector<std::string>{"S3Y 1:31"});
    // The shipped text stays as published.
    EXPECT_NE(builtin_texts()[3].text.find("DAG 3:52-23 = S3Y 1:30-31"), std::string_view::npos);
}

}  // namespace
}  // namespace tamsel
