/*
 * Exercises note items in memory: reading them from JSON text, writing them back with to_body, and
 * the checks and cleaning a note passes through. The reading tests start from one complete body
 * and damage it, byte by byte or member by member, then compare either the text written back or
 * the error message. The check tests start from a note that passes and apply one small change per
 * case, so that the change alone decides the result. The quick reader has no expected values of
 * its own: the general reader serves as its reference.
 */
#include "engine/notes/item.h"

#include <gtest/gtest.h>

#include "engine/notes/item_checks.h"
#include "engine/notes/item_reader.h"

namespace tamsel::notes {
namespace {

// The members stand in the order in which to_body writes them, with no spaces between, since the
// round trip compares bytes. Inside the document "content" comes before "type" for the same
// reason.
constexpr std::string_view full_body =
    R"({"id":"0f8fad5b-d9cb-469f-a165-70867728950e","kind":"highlight","title":"T \"q\"",)"
    R"("folder":"F","scheme":"eng","passage":{"book":"PSA","chapter":51,"verse":0,"part":"a"},)"
    R"("document":{"content":[{"type":"paragraph"}],"type":"doc"},"html":"<p>x</p>",)"
    R"("color":"#ffe08a","label":"lab","changed":1750000000000,"revision":18446744073709551615,)"
    R"("deleted":true})";

TEST(NoteItem, BodyReadsAndWritesBackUnchanged) {
    auto item = Item::from_text(full_body);
    ASSERT_TRUE(item) << item.error().render();
    EXPECT_EQ(item->passage, VerseRef("PSA", 51, 0, "a"));
    // This is 2^64 - 1, the largest value the field can hold. A detour through a signed integer or
    // a double would not bring it back unchanged.
    EXPECT_EQ(item->revision, 18446744073709551615u);
    EXPECT_TRUE(item->deleted);
    EXPECT_EQ(item->to_body(), full_body);
}

// The quick reader of stored texts may decline a text, but what it reads must be exactly
// what the general reader makes of it. Every text here is a damaged copy of a stored one.
TEST(NoteItem, TheStoredTextReaderAgreesWithTheGeneralReader) {
    // The seeds differ in what they reach: the first has each member filled, the second adds outer
    // spaces, escapes with a surrogate pair, a chapter of 2^32 - 1 and an array as document, and
    // the third is a summary with a null passage and neither html nor document.
    std::string const seeds[] = {
        std::string(full_body),
        R"( {"id":"a\u00e9\ud83d\ude00\n\/","kind":"study","title":"\"","folder":"","scheme":"eng",)"
        R"("passage":{"book":"PSA","chapter":4294967295,"verse":0,"part":""},"document":[1,{"a":[]}],)"
        R"("html":"","color":"","label":"","changed":0,"revision":10,"deleted":false} )",
        R"({"id":"a","kind":"topic","title":"","folder":"","scheme":"eng","passage":null,)"
        R"("color":"","label":"","changed":0,"revision":1,"deleted":false})",
    };
    // Quotes and backslashes move the end of a string, digits lengthen numbers or give them
    // leading zeros, and brackets and commas break the structure. A raw \x01 is not allowed inside
    // a JSON string, and \xff occurs nowhere in valid UTF-8.
    char const replacements[] = {'"', '\\', '0', '9', '}', ']', ',', ' ', 'x', '\x01', '\xff', '-'};
    int read_quickly = 0;
    for (auto const& seed : seeds) {
        std::vector<std::string> texts{seed};
        // Each position yields one text with the byte removed and twelve with it replaced, so a
        // seed of 300 bytes gives 1 + 300 * 13 = 3901 texts. Where the replacement equals the old
        // byte, the copy is simply intact.
        for (std::size_t index = 0; index < seed.size(); ++index) {
            texts.push_back(seed.substr(0, index) + seed.substr(index + 1));
            for (char replacement : replacements) {
                auto text = seed;
                text[index] = replacement;
                texts.push_back(std::move(text));
            }
        }
        for (auto const& text : texts) {
            // Declining is allowed and is not counted. From here on the text was accepted, so the
            // general reader has to accept it too.
            auto quick = read_stored_item(text);
            if (!quick)
                continue;
            ++read_quickly;
            auto parsed = json::parse(text);
            ASSERT_TRUE(parsed) << text;
            auto general = Item::from_value(std::move(*parsed));
            ASSERT_TRUE(general) << text << ": " << general.error().render();
            // Comparing the written bodies covers the members in one step, escapes and numbers
            // included, without listing them here.
            ASSERT_EQ(quick->to_body(), general->to_body()) << text;
        }
    }
    // Without this floor the test would also pass for a quick reader that declines everything,
    // because the loop would then compare nothing.
    EXPECT_GT(read_quickly, 200);
}

TEST(NoteItem, SummaryReadsWithoutHtmlAndDocument) {
    // The two spaces after the closing brace are part of the test: white space may follow the
    // object, while the "x" in the refusal cases below may not.
    auto summary = Item::from_text(
        R"({"id":"a","kind":"topic","title":"","folder":"","scheme":"eng","passage":null,)"
        R"("color":"","label":"","changed":0,"revision":1,"deleted":false}  )");
    ASSERT_TRUE(summary) << summary.error().render();
    EXPECT_EQ(summary->html, "");
    EXPECT_TRUE(summary->document.is_null());
    EXPECT_FALSE(summary->passage);
}

TEST(NoteItem, ReaderRefusesWhatIsNoItem) {
    auto const good = json::parse(full_body).value();
    // Both helpers change a copy of the good value, so the cases stay independent, and write it
    // out again so that each case passes through from_text as a whole text.
    auto without = [&](char const* member) {
        auto value = good;
        value.erase(member);
        return json::to_compact(value);
    };
    auto with = [&](char const* member, json::Value replacement) {
        auto value = good;
        value[member] = std::move(replacement);
        return json::to_compact(value);
    };
    struct Case {
        std::string text;
        std::string error;  // the whole message, or its start when it ends in "`"
    };
    // A number given as text is a wrong type, while -1 is a right type with a value out of range,
    // and the messages differ accordingly. The text with two ids also lacks the other members, yet
    // the duplicate is what gets reported.
    Case const cases[] = {
        {without("kind"), "missing field `kind`"},
        {without("deleted"), "missing field `deleted`"},
        {with("passage", {{"book", "PSA"}, {"chapter", 1}, {"verse", 1}}), "missing field `part`"},
        {with("revision", "1"), "invalid type: string \"1\", expected u64"},
        {with("changed", -1), "invalid value: integer `-1`, expected u64"},
        {with("title", nullptr), "invalid type: unit value, expected a string"},
        {with("deleted", 0), "invalid type: integer `0`, expected a boolean"},
        {R"({"id":"a","id":"b"})", "duplicate field `id`"},
        {"[1]", "invalid type: sequence, expected struct Item"},
        {std::string(full_body) + "x", "trailing characters"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        auto item = Item::from_text(c.text);
        ASSERT_FALSE(item);
        EXPECT_TRUE(item.error().render().starts_with(c.error)) << item.error().render();
    }
}

TEST(NoteItem, OptionalMembersHaveTheirDefaultsAndOthersAreDropped) {
    auto value = json::parse(full_body).value();
    value.erase("passage");
    value.erase("document");
    value.erase("html");
    // An unknown member is no error. It is lost on the way, as the search in the written body
    // shows.
    value["pinned"] = true;
    auto item = Item::from_value(value);
    ASSERT_TRUE(item) << item.error().render();
    EXPECT_FALSE(item->passage);
    EXPECT_TRUE(item->document.is_null());
    EXPECT_EQ(item->html, "");
    EXPECT_EQ(item->to_body().find("pinned"), std::string::npos);
}

TEST(NoteItem, NewItemStartsFromTheDefaults) {
    auto item = Item::new_item("journal");
    // 32 hexadecimal digits and four hyphens make 36. Index 14 follows the groups of eight and
    // four digits with their hyphens, which is where a UUID carries its version.
    EXPECT_EQ(item.id.size(), 36u);
    EXPECT_EQ(item.id[14], '4');
    EXPECT_NE(item.id, Item::new_item("journal").id);
    EXPECT_EQ(json::to_compact(item.document),
              R"({"content":[{"type":"paragraph"}],"type":"doc"})");
    EXPECT_EQ(item.scheme, "eng");
    EXPECT_EQ(item.color, "#ffe08a");
    // The check takes the item by reference and may rewrite it, so it comes last, after the
    // defaults have been compared.
    EXPECT_TRUE(check_and_clean(item));
}

// The base for the check tests. It has to pass check_and_clean as it stands, or a refusal would
// say nothing about the damage done to it.
Item savable() {
    auto item = Item::new_item("study");
    item.html = "<p>text</p>";
    return item;
}

TEST(NoteItemChecks, RefuseInOrderWithTheirMessages) {
    struct Case {
        char const* name;
        void (*damage)(Item&);
        char const* error;
    };
    Case const cases[] = {
        // Several faults at once: the first check in the order reports.
        {"id not a UUID",
         [](Item& i) {
             // The kind is wrong here as well. Together with the two later cases that carry double
             // damage, this fixes the order: id, kind, document, size.
             i.id = "note-1";
             i.kind = "Study";
         },
         invalid_identity_text},
        {"id one digit short", [](Item& i) { i.id.pop_back(); }, invalid_identity_text},
        {"id hyphen moved", [](Item& i) { i.id = "0f8fad5bd-9cb-469f-a165-70867728950e"; },
         invalid_identity_text},
        {"id with a letter past f", [](Item& i) { i.id = "0f8fad5b-d9cb-469f-a165-70867728950g"; },
         invalid_identity_text},
        {"kind in capitals",
         [](Item& i) {
             i.kind = "Study";
             i.document = nullptr;
         },
         unknown_kind_text},
        {"document null",
         [](Item& i) {
             i.document = nullptr;
             i.html.assign(max_html_bytes + 1, 'a');
         },
         invalid_document_text},
        {"document a text", [](Item& i) { i.document = "doc"; }, invalid_document_text},
        {"document type in capitals",
         [](Item& i) {
             i.document = {{"type", "Doc"}};
         },
         invalid_document_text},
        {"html one byte over", [](Item& i) { i.html.assign(max_html_bytes + 1, 'a'); },
         too_large_text},
        {"document one byte over",
         [](Item& i) {
             // {"content":"…","type":"doc"} is 27 bytes around the text.
             i.document = {{"type", "doc"},
                           {"content", std::string(max_document_bytes + 1 - 27, 'a')}};
         },
         too_large_text},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each case, since the damage and the cleaning both work in place.
        auto item = savable();
        c.damage(item);
        auto checked = check_and_clean(item);
        ASSERT_FALSE(checked);
        EXPECT_EQ(checked.error().render(), c.error);
    }
}

TEST(NoteItemChecks, AcceptEveryUuidFormAndTheLimitsThemselves) {
    struct Case {
        char const* name;
        void (*change)(Item&);
    };
    // The accepted forms have 32, 36, 38 and 45 characters: bare digits, hyphens, braces around
    // them, and the nine of the URN prefix in front. Upper and lower case both pass.
    Case const cases[] = {
        {"plain digits", [](Item& i) { i.id = "0F8FAD5BD9CB469FA16570867728950E"; }},
        {"capitals", [](Item& i) { i.id = "0F8FAD5B-D9CB-469F-A165-70867728950E"; }},
        {"braces", [](Item& i) { i.id = "{0f8fad5b-d9cb-469f-a165-70867728950e}"; }},
        {"URN in capitals",
         [](Item& i) { i.id = "URN:UUID:0f8fad5b-d9cb-469f-a165-70867728950e"; }},
        {"version 1", [](Item& i) { i.id = "6ba7b811-9dad-11d1-80b4-00c04fd430c8"; }},
        {"document of type only",
         [](Item& i) {
             i.document = {{"type", "doc"}};
         }},
        {"html at the limit", [](Item& i) { i.html.assign(max_html_bytes, 'a'); }},
        {"document at the limit",
         [](Item& i) {
             // The text and the 27 bytes around it come to exactly max_document_bytes. The refused
             // document above is longer by one letter.
             i.document = {{"type", "doc"}, {"content", std::string(max_document_bytes - 27, 'a')}};
         }},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto item = savable();
        c.change(item);
        // Taken before the check to show that the id keeps its spelling: a form with braces or
        // capitals is accepted but not rewritten to the plain one.
        auto const id = item.id;
        auto checked = check_and_clean(item);
        EXPECT_TRUE(checked) << checked.error().render();
        EXPECT_EQ(item.id, id);
    }
}

TEST(NoteItemChecks, CleanTheHtml) {
    auto item = savable();
    // The script sits inside the paragraph whose text must stay, so dropping the whole paragraph
    // would fail the last expectation.
    item.html = R"html(<p onclick="steal()">kept<script>alert(1)</script></p>)html";
    ASSERT_TRUE(check_and_clean(item));
    EXPECT_EQ(item.html.find("script"), std::string::npos);
    EXPECT_EQ(item.html.find("onclick"), std::string::npos);
    EXPECT_NE(item.html.find("kept"), std::string::npos);
}

}  // namespace
}  // namespace tamsel::notes
