/*
 * Pins down the JSON exchanged with the reader child: requests, page replies, page records and the
 * smaller replies. One sample request and its canonical text serve both directions, so writing
 * must give exactly that text and reading several looser forms must give the same request. The
 * refusal tests fix how error messages begin.
 */
#include "engine/document_reader/request.h"

#include <gtest/gtest.h>

namespace tamsel::document_reader {
namespace {

// Keys are sorted at both levels and there is no white space. The options are written out in full,
// including those that sample leaves alone.
constexpr char const* canonical =
    R"({"cache":"/d/document-cache","image":0,"options":{"files":[],"folders":["/b"],)"
    R"("kinds":["pdf"],"languages":"eng","never_share":[],"paused":false,"priority":"low",)"
    R"("recognition":true},"path":"/b/x.pdf","scratch":"/d/document-work/reader-1"})";

// Sets only what differs from the defaults; languages, priority, recognition and the image number
// stay untouched, so a changed default shows up as a difference from canonical.
Request sample() {
    Request request;
    request.path = "/b/x.pdf";
    request.options.folders = {"/b"};
    request.options.kinds = {"pdf"};
    request.scratch = "/d/document-work/reader-1";
    request.cache = "/d/document-cache";
    return request;
}

// Compares field by field, so that a failure names the field that differs.
void expect_same(Request const& a, Request const& b) {
    EXPECT_EQ(a.path, b.path);
    EXPECT_EQ(a.options, b.options);
    EXPECT_EQ(a.scratch, b.scratch);
    EXPECT_EQ(a.cache, b.cache);
    EXPECT_EQ(a.image, b.image);
}

TEST(ReaderRequest, WritesSortedCompactJson) {
    auto text = write_request(sample());
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, canonical);
}

TEST(ReaderRequest, ReadsEveryAcceptedForm) {
    // Besides the canonical text: shuffled keys with unknown ones at both levels and trailing
    // blanks, then an array whose elements follow the order path, options, scratch, cache, image.
    char const* forms[] = {
        canonical,
        R"({"image":0,"scratch":"/d/document-work/reader-1","extra":[1],"path":"/b/x.pdf",)"
        R"("cache":"/d/document-cache","options":{"folders":["/b"],"kinds":["pdf"],"x":1}}  )",
        R"(["/b/x.pdf",{"folders":["/b"],"kinds":["pdf"]},"/d/document-work/reader-1",)"
        R"("/d/document-cache",0])",
    };
    for (auto const* form : forms) {
        SCOPED_TRACE(form);
        auto request = read_request(form);
        ASSERT_TRUE(request) << request.error().render();
        expect_same(*request, sample());
    }
}

TEST(ReaderRequest, RefusesWithTheReaderMessages) {
    struct Case {
        char const* text;
        char const* message_start;
    };
    // An array that is too short is a length error, whereas a sixth element is reported as
    // trailing characters. Only the start of each message is compared, so whatever follows it may
    // vary.
    Case const cases[] = {
        {R"({"path":"","options":{},"scratch":"s","image":0})", "missing field `cache`"},
        {R"({"path":"","path":"","options":{},"scratch":"s","cache":"c","image":0})",
         "duplicate field `path`"},
        {R"(["",{},"s"])", "invalid length 3, expected struct Request with 5 elements"},
        {R"(["",{},"s","c",0,1])", "trailing characters"},
        {"17", "invalid type: integer `17`, expected struct Request"},
        {R"({"path":"","options":{},"scratch":"s","cache":"c","image":-1})", "invalid value"},
        {R"({"path":"","options":{},"scratch":"s","cache":"c","image":0} x)",
         "trailing characters"},
        {R"({"path":"","options":{},"scratch":"s","cache")", "EOF while parsing"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        auto request = read_request(c.text);
        ASSERT_FALSE(request);
        EXPECT_TRUE(request.error().render().starts_with(c.message_start))
            << request.error().render();
    }
}

TEST(ReaderReply, WritesRepliesAndPageRecordsInTheirKeyOrders) {
    // The quote in the first text checks escaping, and the empty second text must still be written
    // as a key.
    std::vector<Page> const pages = {{1, "a\"b", false}, {2, "", true}};
    // A reply sorts its keys, while a page record puts number first and machine_read last; the two
    // orders must not be merged.
    EXPECT_EQ(
        write_pages_reply(pages),
        R"([{"machine_read":false,"number":1,"text":"a\"b"},{"machine_read":true,"number":2,"text":""}])");
    EXPECT_EQ(write_page_record(pages[0]), R"({"number":1,"text":"a\"b","machine_read":false})");
    EXPECT_EQ(write_languages_reply({"eng", "heb", "script/Hebrew"}),
              R"(["eng","heb","script/Hebrew"])");
    // Four bytes leave one over after a group of three and need two padding signs; the two bytes
    // of "ab" need one.
    EXPECT_EQ(write_picture_reply("\x89PNG"), "\"data:image/png;base64,iVBORw==\"");
    EXPECT_EQ(write_picture_reply("ab"), "\"data:image/png;base64,YWI=\"");
    EXPECT_EQ(error_line(Error("Bad", {"cause"})), "Could not read: Bad: cause\n");

    auto back = read_pages_reply(write_pages_reply(pages) + "\n");
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, pages);
    // Two complete arrays in a row are refused, so a reply must be exactly one value; the newline
    // added above is harmless.
    auto two = read_pages_reply("[][]");
    ASSERT_FALSE(two);
    EXPECT_TRUE(two.error().render().starts_with("trailing characters"));
}

TEST(ReaderReply, PageRecordsNeedEveryKeyOnce) {
    // Key order is free and the unknown key is skipped, yet each of the three known keys has to be
    // there exactly once.
    auto read = read_page_record(R"({"machine_read":true,"text":"t","number":3,"x":0})");
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, (Page{3, "t", true}));
    struct Case {
        char const* text;
        char const* message_start;
    };
    Case const cases[] = {
        {R"({"number":1,"text":"t"})", "missing field `machine_read`"},
        {R"({"number":1,"number":1,"text":"t","machine_read":false})", "duplicate field `number`"},
        {R"({"number":1,"text":"t","machine_read":false)", "EOF while parsing"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        auto bad = read_page_record(c.text);
        ASSERT_FALSE(bad);
        EXPECT_TRUE(bad.error().render().starts_with(c.message_start)) << bad.error().render();
    }
}

}  // namespace
}  // namespace tamsel::document_reader
