/*
 * Compares the hand-written reply writers with the text an ordinary JSON serialiser gives for the
 * same records. The longer tests build an expected json::Ordered value field by field and turn it
 * into text with json::to_compact; the shorter ones compare with literal strings. Since whole
 * strings are compared, key order, spacing and number format count as much as the values do. The
 * tests share no state and can run in any order.
 */
#include "app/commands/documents_replies.h"

#include <gtest/gtest.h>

#include "base/json.h"

namespace tamsel::commands {
namespace {

// The order of these assignments is the key order of the expected text, so moving one makes the
// comparisons below fail even though the values are the same.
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
    // 4294967295 is the largest 32-bit unsigned number and would come out as -1 through a signed
    // one. The bytes C3 A9 form one valid character, while C3 before a space is a sequence cut
    // short and FF never occurs in UTF-8.
    std::vector<PageHit> const hits = {
        {"/books/sermon.txt", 1, "Whither thou goest", false},
        {"/books/\xC3\xA9 \"quoted\".pdf", 4294967295u, "line\nbreak \\ \x01", true},
        {"/books/bad\xFF.pdf", 0, "bad \xC3 byte", false},  // not UTF-8
    };
    // The empty list goes first, so the brackets are also checked with nothing between them.
    for (auto const& chosen : {std::vector<PageHit>{}, hits}) {
        json::Ordered list = json::Ordered::array();
        for (auto const& hit : chosen)
            list.push_back(hit_value(hit));
        EXPECT_EQ(page_hits_reply(chosen), json::to_compact(list));
        for (auto const& message :
             {std::optional<std::string>(), std::optional<std::string>(numbering_not_known_text)}) {
            json::Ordered citing = json::Ordered::object();
            citing["hits"] = list;
            // A missing message is written as null, so the key stays in the reply. Both branches
            // are wrapped because the conditional operator needs a common type.
            citing["message"] = message ? json::Ordered(*message) : json::Ordered(nullptr);
            EXPECT_EQ(citing_pages_reply({chosen, message}), json::to_compact(citing));
        }
    }
    // A literal also holds json::to_compact to its form, which the loop above cannot do because it
    // uses that function for the expected side.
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
    // The two counts differ, so writing them in each other's place would show.
    EXPECT_EQ(copy_report_reply({{"/data/library-files/a.txt"}, 3, 1}),
              R"({"paths":["/data/library-files/a.txt"],"files":3,"skipped":1})");
}

// The written-out replies against the JSON form of their records, with text that needs
// escaping and bytes that are not UTF-8.
TEST(LibraryReplies, AreTheJsonOfTheirRecords) {
    // The space after \x01 is needed: a hex escape takes in every hex digit that follows, and b, a
    // and d are all hex digits.
    std::string const awkward = "line\nbreak \"q\" \\ \x01 bad\xFF";
    std::vector<document_reader::Page> const pages = {{1, awkward, false}, {4294967295u, "", true}};
    json::Ordered page_list = json::Ordered::array();
    for (auto const& page : pages)
        page_list.push_back(
            {{"number", page.number}, {"text", page.text}, {"machine_read", page.machine_read}});
    EXPECT_EQ(pages_reply(pages), json::to_compact(page_list));
    EXPECT_EQ(pages_reply({}), "[]");

    std::vector<Draft> const drafts = {{3, "JHN 3:16-18", "<p>" + awkward + "</p>", true},
                                       {1, "", "", false}};
    json::Ordered draft_list = json::Ordered::array();
    for (auto const& entry : drafts)
        draft_list.push_back({{"page", entry.page},
                              {"reference", entry.reference},
                              {"html", entry.html},
                              {"doubtful", entry.doubtful}});
    EXPECT_EQ(drafts_reply(drafts), json::to_compact(draft_list));

    // A verse made without a part still writes the key, with an empty string.
    EXPECT_EQ(verse_refs_reply({VerseRef("JHN", 3, 16), VerseRef("RUT", 1, 16, "a")}),
              R"([{"book":"JHN","chapter":3,"verse":16,"part":""},)"
              R"({"book":"RUT","chapter":1,"verse":16,"part":"a"}])");

    LibraryListing listing;
    listing.built_in = {json::Value{{"id", "guide"}, {"path", "/g.txt"}, {"hidden", false}}};
    listing.options = MUST(Options().to_value());
    listing.copied = {{"a.txt", "/data/library-files/a.txt", false}};
    listing.documents = {{"/books/" + awkward, "Ready", 7},
                         {"/books/b.pdf", "File is missing", 0},
                         {"/books/c.pdf", "Ready", 4294967295u}};
    listing.status = awkward;
    json::Ordered documents = json::Ordered::array();
    for (auto const& document : listing.documents)
        documents.push_back(
            {{"path", document.path}, {"status", document.status}, {"pages", document.pages}});
    json::Ordered expected = json::Ordered::object();
    // Dumping and parsing again moves the value into the ordered type with its keys in the order
    // the dump wrote them.
    expected["built_in"] = json::Ordered::array({json::Ordered::parse(listing.built_in[0].dump())});
    expected["options"] = listing.options;
    // The copies go through copies_reply itself, whose text CopyReplies holds to literals; here
    // only their place in the listing is at stake.
    expected["copied"] = json::Ordered::parse(copies_reply(listing.copied));
    expected["documents"] = documents;
    expected["status"] = listing.status;
    EXPECT_EQ(library_list_reply(listing), json::to_compact(expected));
}

}  // namespace
}  // namespace tamsel::commands
