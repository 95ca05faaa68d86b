#include "app/commands/search_replies.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "app/shell/bridge.h"
#include "base/json.h"

namespace tamsel::commands {
namespace {

// The results record as the JSON writer writes it.
std::string record_json(SearchResults const& results) {
    json::Ordered expected = json::Ordered::object();
    expected["total"] = results.total;
    expected["books"] = json::Ordered::object();
    for (auto const& [book, count] : results.books)
        expected["books"][book] = count;
    expected["hits"] = json::Ordered::array();
    for (auto const& hit : results.hits)
        expected["hits"].push_back({{"reference", hit.reference.to_ordered()},
                                    {"label", hit.label},
                                    {"markup", hit.markup},
                                    {"text", hit.text}});
    return json::to_compact(expected);
}

// The page's reading of a pooled reply (unpool in app/shell/bridge.js): the frame's members
// that hold a count take that many characters of what follows the frame's line, and those
// that hold [count, other, count, ...] join such runs with the texts between them.
json::Ordered read_as_the_page(std::string const& envelope) {
    EXPECT_EQ(envelope[0], 'p');
    EXPECT_TRUE(std::all_of(envelope.begin(), envelope.end(),
                            [](char c) { return static_cast<unsigned char>(c) < 0x80; }));
    auto const end = envelope.find('\n');
    auto frame = json::parse_ordered(envelope.substr(1, end - 1)).value();
    std::size_t at = end + 1;
    auto const take = [&](json::Ordered const& count) {
        auto const size = count.get<std::size_t>();
        at += size;
        return envelope.substr(at - size, size);
    };
    for (auto& item : frame[2][frame[0].get<std::string>()])
        for (auto const& field : frame[1]) {
            auto& member = item[field.get<std::string>()];
            if (member.is_number()) {
                member = take(member);
            } else if (member.is_array()) {
                auto text = take(member[0]);
                for (std::size_t part = 1; part < member.size(); part += 2)
                    text += member[part].get<std::string>() + take(member[part + 1]);
                member = text;
            }
        }
    EXPECT_EQ(at, envelope.size());
    return frame[2];
}

// The reply is written straight into text; it must stay the results record's JSON form byte
// for byte: members in declaration order, books in byte order, escapes and all. The page,
// given the texts beside the frame, reads the same value, in the same order.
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
        EXPECT_EQ(search_reply(chosen).text(), record_json(chosen));
        EXPECT_EQ(read_as_the_page(shell::pooled_envelope(search_reply(chosen))),
                  json::parse_ordered(record_json(chosen)).value());
    }
    EXPECT_EQ(search_reply({}).text(), R"({"total":0,"books":{},"hits":[]})");
}

// Texts are scanned eight bytes at a time: every character that is escaped or mended, at
// every place in and across those eight bytes, is written as the JSON writer writes it.
TEST(SearchReply, WritesEveryEscapeAtEveryPlaceAsTheJsonWriter) {
    std::vector<std::string> odd;
    for (int c = 0; c < 0x20; ++c)
        odd.push_back(std::string(1, static_cast<char>(c)));
    for (char const* piece : {"\"", "\\", "\x7f", "\xE2\x80\xA8", "\xC3\xA9", "\xF0\x9F\x98\x80",
                              "\xC3", "\xFF", "\xED\xA0\x80"})
        odd.push_back(piece);
    SearchResults results;
    for (auto const& piece : odd)
        for (std::size_t place = 0; place < 18; ++place) {
            auto const text = std::string(place, 'a') + piece + std::string(17 - place, 'b');
            results.hits.push_back({VerseRef("GEN", 1, 1), text, text + text, "<" + text});
        }
    EXPECT_EQ(search_reply(results).text(), record_json(results));
    EXPECT_EQ(read_as_the_page(shell::pooled_envelope(search_reply(results))),
              json::parse_ordered(record_json(results)).value());
}

}  // namespace
}  // namespace tamsel::commands
