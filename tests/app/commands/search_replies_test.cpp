#include "app/commands/search_replies.h"

#include <gtest/gtest.h>

#include "base/json.h"

namespace tamsel::commands {
namespace {

// The reply is written straight into text; it must stay the results record's JSON form byte
// for byte: members in declaration order, books in byte order, escapes and all.
TEST(SearchReply, IsTheJsonOfTheResultsRecord) {
    SearchResults results;
    results.total = 12345678901;
    results.books = {{"", 1}, {"GEN", 2}, {"JHN", 3}, {"a\"b", 4}};
    results.hits = {
        {VerseRef("GEN", 1, 1), "", "In the <i>beginning</i>", "In the beginning"},
        {VerseRef("ESG", 1, 1, "a\""), "label \\ \t", "quote \" line \n \x01 \x7f",
         "\xC3\xA9\xE2\x80\x99"},
        {VerseRef("", 0, 0), "Aaron", "bad \xC3 byte", "\xFF"},  // not UTF-8
    };
    for (auto const& chosen : {SearchResults{}, results}) {
        json::Ordered expected = json::Ordered::object();
        expected["total"] = chosen.total;
        expected["books"] = json::Ordered::object();
        for (auto const& [book, count] : chosen.books)
            expected["books"][book] = count;
        expected["hits"] = json::Ordered::array();
        for (auto const& hit : chosen.hits)
            expected["hits"].push_back({{"reference", hit.reference.to_ordered()},
                                        {"label", hit.label},
                                        {"markup", hit.markup},
                                        {"text", hit.text}});
        EXPECT_EQ(search_reply(chosen), json::to_compact(expected));
    }
    EXPECT_EQ(search_reply({}), R"({"total":0,"books":{},"hits":[]})");
}

}  // namespace
}  // namespace tamsel::commands
