/*
 * Checks how the text of a JSON book list becomes catalogue entries, and how repeated ids are
 * dropped from them afterwards. The tests start from a valid module, change or remove fields, and
 * turn the list back into text for the parser. A refused list is judged by its rendered message,
 * which pins the rule that failed and, where an input breaks several rules, which of them is
 * checked first. The tests share builder functions but no mutable state, so they can run in any
 * order.
 */
#include "app/book_downloads/catalog/library_catalogue.h"

#include <gtest/gtest.h>

namespace tamsel::testing {
namespace {

using namespace book_downloads;
using json::Value;

// The expected addresses are this base followed by "/library/" and the module's file, or by
// "/library/SHA256SUMS.txt".
constexpr std::string_view library = "https://books.example";

// The file is built from the id, so "web" gives "bibles/web.bible" and the two agree. Assigning
// "id" later does not update the file. The "capitals" row below does that and still expects the
// identity message, which shows that the id is judged before the file name.
Value good_module(std::string const& id = "kjv") {
    return {{"id", id},
            {"kind", "bible"},
            {"file", "bibles/" + id + ".bible"},
            {"sha256", std::string(64, 'a')},
            {"name", "King James Version"},
            {"language", "en"},
            {"licence", "Public domain"}};
}

// The revision set here comes back as the version of the entry in the first test; a module carries
// no version of its own.
Value catalogue_of(std::vector<Value> modules) {
    return {{"format_version", 1}, {"converter_revision", "r7"}, {"modules", modules}};
}

// Goes through text instead of handing over the value, so the JSON reader takes part too. Broken
// JSON cannot be produced this way, which is why the syntax test calls the parser directly.
Result<Catalogue> parse(Value const& catalogue) {
    return parse_library_catalogue(catalogue.dump(), library);
}

// Compares the whole text, so the order of the keys counts, and so does the difference between a
// null and an absent key. The module gives no "bytes" and no notes, yet "size":null and "notes":""
// must still be written.
TEST(LibraryCatalogue, WritesAnEntryWithItsSeventeenKeysInOrder) {
    auto entries = parse(catalogue_of({good_module()}));
    ASSERT_TRUE(entries) << entries.error().render();
    ASSERT_EQ(entries->size(), 1u);
    EXPECT_EQ(json::to_compact(entries->front().to_json()),
              R"({"id":"kjv","name":"King James Version","language":"en","direction":"ltr",)"
              R"("kind":"bible","source":"Orvelle Tamsel library","licence":"Public domain",)"
              R"("url":"https://books.example/library/bibles/kjv.bible","size":null,)"
              R"("size_note":"Download size reported by our library",)"
              R"("checksum":"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",)"
              R"("source_id":"kjv","version":"r7","links_url":null,)"
              R"("checksums_url":"https://books.example/library/SHA256SUMS.txt",)"
              R"("file":"bibles/kjv.bible","notes":""})");
}

TEST(LibraryCatalogue, RefusesTheWholeListAtTheFirstBrokenRule) {
    struct Case {
        char const* what;
        Value catalogue;
        char const* message;
    };
    // Builds a fresh module on every call, so a change made for one row cannot reach another.
    auto with = [](char const* key, Value value) {
        auto module = good_module();
        module[key] = std::move(value);
        return catalogue_of({module});
    };
    auto without = [](char const* key) {
        auto module = good_module();
        module.erase(key);
        return catalogue_of({module});
    };
    // The first module is valid. The error therefore shows that a fault in a later module refuses
    // the whole list instead of returning the entries read so far.
    auto second_without_name = catalogue_of({good_module("a"), good_module("b")});
    second_without_name["modules"][1].erase("name");
    // Some rows pin more than one rule. "version 1.0" also has a number for its modules, yet the
    // format message wins, and 1.0 is not taken for the integer 1. The kind is case-sensitive, and
    // its folder is "bibles", not "bible". Checksums of 63 and 65 digits lie on either side of the
    // required 64, and "g" is the first letter past the hexadecimal digits. The blank name
    // includes U+3000, a space outside ASCII.
    Case const cases[] = {
        {"top-level array", Value::array(), "Our library's book list has a new format"},
        {"empty object", Value::object(), "Our library's book list has a new format"},
        {"version 1.0",
         {{"format_version", 1.0}, {"modules", 3}},
         "Our library's book list has a new format"},
        {"version \"1\"", {{"format_version", "1"}}, "Our library's book list has a new format"},
        {"version 2", {{"format_version", 2}}, "Our library's book list has a new format"},
        {"no modules", {{"format_version", 1}}, "Our library changed its book list"},
        {"modules not an array",
         {{"format_version", 1}, {"modules", Value::object()}},
         "Our library changed its book list"},
        {"empty modules", catalogue_of({}), "Our library's book list is empty or unreadable"},
        {"module not an object", catalogue_of({Value("kjv")}),
         "Our library listed a book without an identity"},
        {"no id", without("id"), "Our library listed a book without an identity"},
        {"numeric id", with("id", 5), "Our library listed a book without an identity"},
        {"empty id", with("id", ""), "Our library listed a book with an unusable identity"},
        {"capitals", with("id", "KJV"), "Our library listed a book with an unusable identity"},
        {"underscore", with("id", "kjv_1769"),
         "Our library listed a book with an unusable identity"},
        {"no kind", without("kind"), "Our library listed a book without a kind"},
        {"unknown kind", with("kind", "Bible"),
         "Our library listed a book of an unknown kind: Bible"},
        {"no file", without("file"), "Our library listed a book without a file"},
        {"file in capitals", with("file", "bibles/KJV.bible"),
         "Our library's file name disagrees with its book identity"},
        {"file in the kind's name", with("file", "bible/kjv.bible"),
         "Our library's file name disagrees with its book identity"},
        {"no checksum", without("sha256"), "Our library listed a book without a checksum"},
        {"63 digits", with("sha256", std::string(63, 'a')),
         "Our library listed a malformed checksum"},
        {"65 digits", with("sha256", std::string(65, 'a')),
         "Our library listed a malformed checksum"},
        {"a g", with("sha256", std::string(63, 'a') + "g"),
         "Our library listed a malformed checksum"},
        {"no name", without("name"), "Our library listed a book without a name"},
        {"blank name", with("name", " \t\u3000"), "Our library listed a book without a name"},
        {"second module without a name", second_without_name,
         "Our library listed a book without a name"},
        {"no language", without("language"), "Our library listed a book without a language"},
        {"no licence", without("licence"), "Our library listed a book without licence terms"},
        {"numeric licence", with("licence", 1), "Our library listed a book without licence terms"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        auto entries = parse(c.catalogue);
        // Ends the whole test at the first row that is accepted, because error() may only be read
        // from a failed result.
        ASSERT_FALSE(entries);
        EXPECT_EQ(entries.error().render(), c.message);
    }
}

TEST(LibraryCatalogue, SyntaxErrorsAndTrailingTextFailWithTheReadersMessage) {
    // An unclosed object, text after a complete object, a byte order mark before an empty object,
    // and a byte that never occurs in UTF-8. If the mark were skipped, the empty object would give
    // the new-format message, so a different message shows that the reader itself refused it.
    for (std::string_view body : {"{", R"({"format_version":1} x)", "\xEF\xBB\xBF{}", "\xFF"}) {
        SCOPED_TRACE(body);
        auto entries = parse_library_catalogue(body, library);
        ASSERT_FALSE(entries);
        EXPECT_NE(entries.error().render(), "Our library's book list has a new format");
    }
}

TEST(LibraryCatalogue, ReadsTheOptionalFieldsAsWritten) {
    auto module = good_module("kjv-1769");
    module["file"] = "bibles/kjv-1769.bible";
    module["sha256"] = std::string(64, 'F');
    module["name"] = "  Spaced  ";
    module["licence_label"] = "CC0";
    module["section"] = "S";
    module["verification"] = "V";
    // The number between the strings is skipped without refusing the book, so the notes read "a;
    // b".
    module["warnings"] = {"a", 3, "b"};
    module["bytes"] = 4096;
    module["language"] = "he";
    auto warnings_only = good_module("w");
    warnings_only["file"] = "bibles/w.bible";
    warnings_only["warnings"] = {"x"};
    // A label of spaces counts as absent, so "licence" is used. That one may be empty, as here,
    // although a list without it or with a number in its place is refused.
    warnings_only["licence_label"] = "   ";
    warnings_only["licence"] = "";
    auto entries = parse(catalogue_of({module, warnings_only}));
    ASSERT_TRUE(entries) << entries.error().render();
    auto const& full = entries->at(0);
    EXPECT_EQ(full.id, "kjv-1769");
    // The checksum was given in capitals and is stored in lower case, while the name keeps its
    // outer spaces.
    EXPECT_EQ(full.checksum, std::string(64, 'f'));
    EXPECT_EQ(full.name, "  Spaced  ");
    EXPECT_EQ(full.licence, "CC0");
    EXPECT_EQ(full.notes, "S\nV\nConversion notes from our library: a; b");
    EXPECT_EQ(full.size, 4096u);
    EXPECT_EQ(full.direction, "rtl");
    auto const& sparse = entries->at(1);
    // Without a section or verification the notes still begin with the line break that comes
    // before the conversion notes.
    EXPECT_EQ(sparse.notes, "\nConversion notes from our library: x");
    EXPECT_EQ(sparse.licence, "");
}

TEST(LibraryCatalogue, SizesAndDirectionsFollowTheirRules) {
    struct Case {
        Value bytes;
        std::optional<std::uint64_t> size;
    };
    // An unusable size does not refuse the book; it only leaves the size unknown. Zero is a known
    // size and must not turn into nullopt.
    Case const sizes[] = {{-5, std::nullopt}, {12.5, std::nullopt}, {"100", std::nullopt}, {0, 0u}};
    for (auto const& c : sizes) {
        SCOPED_TRACE(c.bytes.dump());
        auto module = good_module();
        module["bytes"] = c.bytes;
        auto entries = parse(catalogue_of({module}));
        ASSERT_TRUE(entries);
        EXPECT_EQ(entries->front().size, c.size);
        EXPECT_EQ(entries->front().size_note, "Download size reported by our library");
    }
    // Codes must match exactly: "HE", "heb" and "he-IL" all fall back to left to right. The first
    // row names std::pair because the list's element type cannot be deduced from bare braces.
    for (auto [language, direction] : {std::pair{"he", "rtl"},
                                       {"ar", "rtl"},
                                       {"fa", "rtl"},
                                       {"hbo", "rtl"},
                                       {"syr", "rtl"},
                                       {"arc", "rtl"},
                                       {"HE", "ltr"},
                                       {"heb", "ltr"},
                                       {"he-IL", "ltr"}}) {
        SCOPED_TRACE(language);
        auto module = good_module();
        module["language"] = language;
        auto entries = parse(catalogue_of({module}));
        ASSERT_TRUE(entries);
        EXPECT_EQ(entries->front().direction, direction);
    }
}

TEST(DedupCatalogue, KeepsTheFirstEntryOfEachId) {
    auto first = good_module("kjv");
    auto second = good_module("kjv");
    second["name"] = "Second";
    auto entries = parse(catalogue_of({first, good_module("web"), second}));
    ASSERT_TRUE(entries);
    // The parser itself keeps repeated ids; removing them is left to dedup_catalogue.
    ASSERT_EQ(entries->size(), 3u);
    auto kept = dedup_catalogue(*entries);
    ASSERT_EQ(kept.size(), 2u);
    // Both "kjv" entries have the same id, so only the name tells which one was kept. "web" then
    // moves up to index 1, with the order unchanged.
    EXPECT_EQ(kept[0].name, "King James Version");
    EXPECT_EQ(kept[1].id, "web");
}

}  // namespace
}  // namespace tamsel::testing
