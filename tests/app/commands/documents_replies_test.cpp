#include "app/commands/documents_replies.h"

#include <gtest/gtest.h>

#include "base/json.h"

namespace tamsel::commands {
namespace {

json::Ordered hit_value(PageHit const& hit) {
    json::Ordered value = json::Ordered::object();
    value["path"] = hit.path;
    value["page"] = hit.page;
    value["text"] = hit.text;
    value["machine_read"] = hit.machine_read;
    return value;
}

// The replies are written straight into text; they must stay the records' JSON form byte for
// byte, escapes and all.
TEST(PageReplies, AreTheJsonOfTheHitRecords) {
    std::vector<PageHit> const hits = {
        {"/books/sermon.txt", 1, "Whither thou goest", false},
        {"/books/\xC3\xA9 \"quoted\".pdf", 4294967295u, "line\nbreak \\ \x01", true},
        {"/books/bad\xFF.pdf", 0, "bad \xC3 byte", false},  // not UTF-8
    };
    for (auto const& chosen : {std::vector<PageHit>{}, hits}) {
        json::Ordered list = json::Ordered::array();
        for (auto const& hit : chosen)
            list.push_back(hit_value(hit));
        EXPECT_EQ(page_hits_reply(chosen), json::to_compact(list));
        for (auto const& message :
             {std::optional<std::string>(), std::optional<std::string>(numbering_not_known_text)}) {
            json::Ordered citing = json::Ordered::object();
            citing["hits"] = list;
            citing["message"] = message ? json::Ordered(*message) : json::Ordered(nullptr);
            EXPECT_EQ(citing_pages_reply({chosen, message}), json::to_compact(citing));
        }
    }
    EXPECT_EQ(citing_pages_reply({{{"/a.txt", 2, "x", true}}, std::nullopt}),
              R"({"hits":[{"path":"/a.txt","page":2,"text":"x","machine_read":true}],)"
              R"("message":null})");
}

TEST(CopyReplies, WriteTheCopyRecords) {
    EXPECT_EQ(copies_reply({}), "[]");
    EXPECT_EQ(copies_reply({{"Sermons", "/data/library-files/Sermons", true},
                            {"notes.pdf", "/data/library-files/notes.pdf", false}}),
              R"([{"name":"Sermons","path":"/data/library-files/Sermons","folder":true},)"
              R"({"name":"notes.pdf","path":"/data/library-files/notes.pdf","folder":false}])");
    EXPECT_EQ(copy_report_reply({{"/data/library-files/a.txt"}, 3, 1}),
              R"({"paths":["/data/library-files/a.txt"],"files":3,"skipped":1})");
}

}  // namespace
}  // namespace tamsel::commands
