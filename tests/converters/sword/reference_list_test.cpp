#include "converters/sword/reference_list.h"

#include <gtest/gtest.h>

namespace tamsel::sword {
namespace {

TEST(ExpandBareScriprefs, ResolvesPartialReferencesAgainstTheVerseAndTheListSoFar) {
    struct Case {
        std::string_view text;
        ReferenceContext context;
        std::string_view expanded;
    };
    Case const cases[] = {
        {"see <scripRef>Gen 1:1; 3:5, 7</scripRef>.",
         {"GEN", 2},
         R"(see <scripRef passage="GEN 1:1">Gen 1:1</scripRef>;<scripRef passage="GEN 3:5"> 3:5</scripRef>,<scripRef passage="GEN 3:7"> 7</scripRef>.)"},
        {"<scripRef>7</scripRef>", {"JHN", 3}, R"(<scripRef passage="JHN 3:7">7</scripRef>)"},
        {"<SCRIPREF>5-7</SCRIPREF>", {"GEN", 3}, R"(<scripRef passage="GEN 3:5-7">5-7</scripRef>)"},
        // A named book moves the context for the pieces after it.
        {"<scripref>Ex 2:1, 4; 1 John 2:3, 5</scripref>",
         {"GEN", 1},
         R"(<scripRef passage="EXO 2:1">Ex 2:1</scripRef>,<scripRef passage="EXO 2:4"> 4</scripRef>;<scripRef passage="1JN 2:3"> 1 John 2:3</scripRef>,<scripRef passage="1JN 2:5"> 5</scripRef>)"},
        // Each element starts again from the record's verse.
        {"<scripRef>Ex 2:1</scripRef> and <scripRef>4</scripRef>",
         {"GEN", 1},
         R"(<scripRef passage="EXO 2:1">Ex 2:1</scripRef> and <scripRef passage="GEN 1:4">4</scripRef>)"},
        // "Jud" is Judges here, not Jude.
        {"<scripRef>Jud 5:1</scripRef>",
         {"GEN", 1},
         R"(<scripRef passage="JDG 5:1">Jud 5:1</scripRef>)"},
        // Pieces that do not parse stay as text, delimiters included.
        {"<scripRef>v. 5</scripRef>", {"GEN", 1}, "v. 5"},
        {"<scripRef>ibid.; 4</scripRef>",
         {"GEN", 1},
         R"(ibid.;<scripRef passage="GEN 1:4"> 4</scripRef>)"},
        {"a<scripRef></scripRef>b", {"GEN", 1}, "ab"},
        // Elements with attributes, and an element without its end tag, are left alone.
        {R"(<scripRef passage="Gen 1:1">x</scripRef>)",
         {"GEN", 1},
         R"(<scripRef passage="Gen 1:1">x</scripRef>)"},
        {"<scripRef>Gen 1:1", {"GEN", 1}, "<scripRef>Gen 1:1"},
        {"plain text", {"GEN", 1}, "plain text"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(expand_bare_scriprefs(c.text, c.context), c.expanded);
    }
}

}  // namespace
}  // namespace tamsel::sword
