/*
 * Checks the conversion of a downloaded JSON edition into module content: verses for a Bible,
 * commentary records for a work on a biblical book, and keyed entries for the rest. A catalogue
 * entry and a document are built to agree with each other, then a test alters one of them and
 * looks at the content or the error that results. The conversion compares title, edition, language
 * and licence with the entry, and derives all numbering from positions in the nested text arrays.
 * The last test carries the result on through the link step and the module writer, and opens what
 * was written.
 */
#include "app/book_downloads/convert/sefaria_text.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include "app/book_downloads/convert/sefaria_links.h"
#include "base/json.h"
#include "engine/import/import_source.h"
#include "engine/library/module_db.h"
#include "engine/library/module_writer.h"
#include "platform/files.h"

namespace tamsel::testing {
namespace {

using namespace book_downloads;
using json::Value;

// The title and kind label given here decide which sort of module comes out. The remaining values
// are fixed so that document() can repeat them.
CatalogEntry edition(std::string title, std::string kind = "Tanakh") {
    CatalogEntry entry;
    entry.id = "sefaria-test";
    entry.name = title + " (test)";
    entry.language = "en";
    entry.kind = std::move(kind);
    entry.source = sefaria_source;
    entry.licence = "Public Domain";
    // Moving the title must come after the name has been built from it, or the name would lose it.
    entry.source_id = std::move(title);
    entry.version = "Test Edition";
    return entry;
}

// Copies the identifying fields from the entry, so the document passes the comparison unless a
// test changes a field afterwards.
Value document(CatalogEntry const& entry, Value text) {
    return {{"title", entry.source_id},
            {"versionTitle", entry.version},
            {"language", entry.language},
            {"license", entry.licence},
            {"text", std::move(text)}};
}

// Goes through text instead of handing over the value, so the strict JSON reader is part of what
// these tests cover.
Result<ModuleContent> convert(CatalogEntry const& entry, Value const& doc) {
    return convert_sefaria_document(entry, json::to_compact(doc));
}

// Gives success a text of its own, so one comparison covers both outcomes and a failure shows what
// happened instead.
std::string message(Result<ModuleContent> const& result) {
    return result ? "converted" : result.error().render();
}

TEST(SefariaText, ConvertsTheRealObadiahEditions) {
    struct Case {
        char const* file;
        char const* language;
        char const* version;
        char const* first_words;
        char const* source;
    } const cases[] = {
        {"obadiah-en-jps1917.json", "en", "The Holy Scriptures: A New Translation (JPS 1917)",
         "The vision of Obadiah.", "http://opensiddur.org/"},
        {"obadiah-he-tanach-text-only.json", "he", "Tanach with Text Only", "חזון עבדיה",
         "http://www.tanach.us/Tanach.xml"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.file);
        // The entry must name the same language and edition as the sample file, otherwise the
        // conversion refuses it.
        auto entry = edition("Obadiah");
        entry.language = c.language;
        entry.version = c.version;
        auto content = convert_sefaria_book(
            entry, std::filesystem::path(TAMSEL_SHARED_DATA "/samples/sefaria") / c.file);
        ASSERT_TRUE(content) << content.error().render();
        EXPECT_EQ(content->metadata.kind, "bible");
        EXPECT_EQ(content->metadata.id, "sefaria-test");
        EXPECT_EQ(content->metadata.versification, "org");
        // One book, one chapter and 21 verses: the sample is complete, so the last verse must be
        // 1:21.
        ASSERT_EQ(content->books.size(), 1u);
        EXPECT_EQ(content->books[0], (std::pair<std::string, std::string>{"OBA", "Obadiah"}));
        ASSERT_EQ(content->verses.size(), 21u);
        // A conversion fills one of the three lists and leaves the other two empty.
        EXPECT_TRUE(content->commentary.empty() && content->entries.empty());
        auto const& first = content->verses.front();
        EXPECT_EQ(first.reference, (VerseRef{"OBA", 1, 1, ""}));
        // Each record stands for a single verse, so the end equals the verse itself.
        EXPECT_EQ(first.end_verse, 1u);
        EXPECT_TRUE(first.markup.starts_with(c.first_words)) << first.markup;
        EXPECT_EQ(content->verses.back().reference, (VerseRef{"OBA", 1, 21, ""}));
        auto const& licence = content->metadata.licence;
        // The licence text begins with the licence of the entry and then names the edition and its
        // original source on lines of their own.
        EXPECT_TRUE(licence.starts_with(std::string("Public Domain\nEdition: ") + c.version +
                                        "\nOriginal source: " + c.source))
            << licence;
    }
    // The Hebrew edition has no notes: the licence ends in an empty line of notes.
    auto entry = edition("Obadiah");
    entry.language = "en";
    entry.version = "The Holy Scriptures: A New Translation (JPS 1917)";
    auto content =
        convert_sefaria_book(entry, TAMSEL_SHARED_DATA "/samples/sefaria/obadiah-en-jps1917.json");
    ASSERT_TRUE(content);
    // Where the edition has version notes, they close the licence text.
    EXPECT_TRUE(content->metadata.licence.ends_with(
        "\nThis 1917 translation by the Jewish Publication Society is in the public domain. JPS "
        "graciously shared digital images of this text with the Open Siddur Project, from "
        "which the text was imported by Sefaria."));
}

TEST(SefariaText, RefusesAnotherEditionOrLicence) {
    auto const entry = edition("Obadiah");
    // One chapter with one verse is enough here, as the cases differ in the identifying fields and
    // not in the text.
    auto const text = Value::array({Value::array({"verse"})});
    struct Case {
        char const* what;
        char const* key;
        Value value;
        char const* expected;
    } const cases[] = {
        {"title", "title", "Jonah", "Sefaria returned a different edition"},
        {"missing title", "title", nullptr, "Sefaria returned a different edition"},
        {"edition", "versionTitle", "Other", "Sefaria returned a different edition"},
        {"language", "language", "he", "Sefaria returned a different edition"},
        // The actual language is compared when it is a string, whatever "language" says.
        {"actual language", "actualLanguage", "de", "Sefaria returned a different edition"},
        {"licence", "license", "CC-BY",
         "Sefaria changed this edition's licence. Reload its editions"},
        {"no licence", "license", 3, "Sefaria changed this edition's licence. Reload its editions"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        auto doc = document(entry, text);
        // Changes or adds exactly one field, so the error can be put down to it. A nullptr value
        // leaves the key in place with a JSON null, and that counts as a different title.
        doc[c.key] = c.value;
        EXPECT_EQ(message(convert(entry, doc)), c.expected);
    }
    auto doc = document(entry, text);
    // The reverse of the "actual language" case: "language" disagrees with the entry, but
    // "actualLanguage" agrees and decides.
    doc["language"] = "he";
    doc["actualLanguage"] = "en";
    EXPECT_EQ(message(convert(entry, doc)), "converted");

    // The entry's licence must itself be a free one.
    auto unfree = entry;
    // The document is built from this entry and so has the same licence. Agreement between the two
    // is therefore not enough to pass.
    unfree.licence = "All rights reserved";
    EXPECT_EQ(message(convert(unfree, document(unfree, text))),
              "Sefaria changed this edition's licence. Reload its editions");
}

TEST(SefariaText, ChoosesTheKindByTitle) {
    struct Case {
        char const* title;
        char const* kind_label;
        char const* kind;
        char const* book;
    } const cases[] = {
        {"I Samuel", "Tanakh", "bible", "1SA"},
        {"Rashi on Genesis", "Rashi", "commentary", "GEN"},
        {"Onkelos Exodus", "Targum", "commentary", "EXO"},
        {"Targum Jonathan on Joshua", "Targum", "commentary", "JOS"},
        {"Aramaic Targum to Song of Songs", "Targum", "commentary", "SNG"},
        // A series prefix without a book after it still leaves a Targum its words.
        {"Onkelos on Genesis", "Targum", "commentary", "GEN"},
        {"Rashi on Avot", "Rashi", "topics", ""},
        // Only a Targum's title is searched word by word for its book.
        {"Aramaic Targum to Ruth", "Midrash", "topics", ""},
        {"Pirkei Avot", "Mishnah", "topics", ""},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.title);
        auto const entry = edition(c.title, c.kind_label);
        // Two levels suit all three kinds: chapter and verse for a Bible, the same two numbers for
        // a commentary, and a two-part key for topics.
        auto content =
            convert(entry, document(entry, Value::array({Value::array({"first", "second"})})));
        ASSERT_TRUE(content) << content.error().render();
        EXPECT_EQ(content->metadata.kind, c.kind);
        // Stays empty for topics, whose entries have a key but no verse reference. That is why the
        // topic cases expect an empty book.
        std::string book;
        if (!content->verses.empty())
            book = content->verses[0].reference.book;
        if (!content->commentary.empty())
            book = content->commentary[0].start.book;
        EXPECT_EQ(book, c.book);
        // The list of books is filled for a Bible alone. A commentary names its book in its
        // records instead.
        EXPECT_EQ(content->books.empty(), std::string(c.kind) != "bible");
    }
}

TEST(SefariaText, NumbersVersesCommentaryAndEntriesByPosition) {
    auto const bible = edition("Genesis");
    // A blank leaf uses up its place.
    auto verses = convert(bible, document(bible, Value::array({Value::array({"a", "  ", "c"}),
                                                               Value::array({"<b>d</b>"})})));
    ASSERT_TRUE(verses) << verses.error().render();
    std::vector<std::pair<VerseRef, std::string>> got;
    for (auto const& verse : verses->verses)
        got.emplace_back(verse.reference, verse.markup);
    EXPECT_EQ(
        got,
        (std::vector<std::pair<VerseRef, std::string>>{
            {{"GEN", 1, 1, ""}, "a"}, {{"GEN", 1, 3, ""}, "c"}, {{"GEN", 2, 1, ""}, "<b>d</b>"}}));

    // Several comments on one verse are several records; deeper positions are ignored.
    auto const rashi = edition("Rashi on Genesis", "Rashi");
    // The levels are chapter, verse and comment, so both leaves belong to chapter 1, verse 1. The
    // third number appears nowhere in the record; the order of the list keeps the comments in
    // sequence.
    auto comments = convert(
        rashi, document(rashi, Value::array({Value::array({Value::array({"one", "two"})})})));
    ASSERT_TRUE(comments) << comments.error().render();
    ASSERT_EQ(comments->commentary.size(), 2u);
    EXPECT_EQ(comments->commentary[1].start, (VerseRef{"GEN", 1, 1, ""}));
    EXPECT_EQ(comments->commentary[1].end, comments->commentary[1].start);
    EXPECT_EQ(comments->commentary[1].markup, "two");

    // Objects go by key, the empty key first, each with the key in the entry's key.
    auto const avot = edition("Pirkei Avot", "Mishnah");
    // The empty key leaves nothing between the comma and the number, hence the two spaces in
    // "Pirkei Avot,  1:1".
    auto entries =
        convert(avot, document(avot, Value{{"Introduction", Value::array({"intro"})},
                                           {"", Value::array({Value::array({"x", "y"})})}}));
    ASSERT_TRUE(entries) << entries.error().render();
    std::vector<std::pair<std::string, std::string>> keys;
    // The sort key is a running number over the whole book, padded to nine digits so that
    // comparing it as text gives the numeric order: "000000002" comes before "000000010".
    for (auto const& entry : entries->entries)
        keys.emplace_back(entry.key, entry.sort_key);
    EXPECT_EQ(keys, (std::vector<std::pair<std::string, std::string>>{
                        {"Pirkei Avot,  1:1", "000000000"},
                        {"Pirkei Avot,  1:2", "000000001"},
                        {"Pirkei Avot, Introduction 1", "000000002"}}));

    // A tractate of the Babylonian Talmud numbers its first position by folio.
    auto const berakhot = edition("Berakhot", "Talmud");
    auto doc = document(berakhot, Value::array({Value::array({"1a"}), Value::array({"1b"}),
                                                Value::array({"", "", "", "", "2a:5"})}));
    // The categories are read from the document; the catalogue entry has just the label "Talmud".
    doc["categories"] = Value::array({"Talmud", "Bavli", "Seder Zeraim"});
    auto talmud = convert(berakhot, doc);
    ASSERT_TRUE(talmud) << talmud.error().render();
    ASSERT_EQ(talmud->entries.size(), 3u);
    EXPECT_EQ(talmud->entries[0].key, "Berakhot 1a:1");
    EXPECT_EQ(talmud->entries[1].key, "Berakhot 1b:1");
    EXPECT_EQ(talmud->entries[2].key, "Berakhot 2a:5");
    EXPECT_EQ(talmud->entries[2].markup, "2a:5");
}

TEST(SefariaText, AppendsTheReferencesOfDataRefs) {
    auto const entry = edition("Pirkei Avot", "Mishnah");
    // Double and single quotes around data-ref both work. A reference to a chapter points at its
    // first verse, so "Genesis 5" becomes GEN 5:1, and a reference whose book is unknown adds
    // nothing.
    auto content = convert(
        entry, document(entry, Value::array({"As <a data-ref=\"II Kings 2:11\">it says</a>, "
                                             "<a data-ref='Genesis 5'>and</a> <a "
                                             "data-ref=\"Nowhere 1:1\">not this</a>"})));
    ASSERT_TRUE(content) << content.error().render();
    ASSERT_EQ(content->entries.size(), 1u);
    // The references follow the leaf's own text, in the order in which the links occur in it.
    EXPECT_TRUE(content->entries[0].markup.ends_with(
        R"( <ref target="2KI 2:11">II Kings 2:11</ref> <ref target="GEN 5:1">Genesis 5</ref>)"))
        << content->entries[0].markup;
}

TEST(SefariaText, RefusesTextsOfAnotherShape) {
    // The cases fall into three groups. A leaf must be a string, so null, true and a bare number
    // are a changed format. Depth must suit the kind: scripture takes exactly two levels, and a
    // commentary needs more than one. A text whose leaves are all blank passes both checks but
    // gives no record, which is an error of its own.
    struct Case {
        char const* title;
        char const* kind_label;
        Value text;
        char const* expected;
    } const cases[] = {
        {"Genesis", "Tanakh", Value::array({Value::array({"a", nullptr})}),
         "Sefaria changed this book's text format"},
        {"Pirkei Avot", "Mishnah", Value{{"a", Value::array({true})}},
         "Sefaria changed this book's text format"},
        {"Genesis", "Tanakh", 7, "Sefaria changed this book's text format"},
        {"Genesis", "Tanakh", Value::array({Value::array({Value::array({"deep"})})}),
         "Unsupported scripture numbering"},
        {"Genesis", "Tanakh", Value::array({"shallow"}), "Unsupported scripture numbering"},
        {"Rashi on Genesis", "Rashi", Value::array({"shallow"}),
         "Unsupported commentary numbering"},
        {"Genesis", "Tanakh", Value::array({Value::array({" ", "\n"})}),
         "Sefaria returned an empty book"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text.dump());
        auto const entry = edition(c.title, c.kind_label);
        EXPECT_EQ(message(convert(entry, document(entry, c.text))), c.expected);
    }
    auto const entry = edition("Genesis");
    auto doc = document(entry, nullptr);
    // Removes the key itself, because document() sets "text" in any case. A missing text is
    // reported like one of the wrong type.
    doc.erase("text");
    EXPECT_EQ(message(convert(entry, doc)), "Sefaria changed this book's text format");
}

TEST(SefariaText, ReadsTheDocumentStrictly) {
    auto const entry = edition("Genesis");
    std::string const good = json::to_compact(document(entry, Value::array({Value::array({"a"})})));
    std::string deep = good;
    // The last "]" closes the outer text array, so the brackets go in as a further element of it.
    // With the object and that array, the nesting is 2 + 127 = 129 levels deep.
    deep.insert(deep.rfind(']'), "," + std::string(127, '[') + std::string(127, ']'));
    std::string duplicate = good;
    // Inserted right after the opening brace. The repeated title has the same value as the first,
    // so the refusal is due to the repetition and not to a conflict.
    duplicate.insert(1, R"("title":"Genesis",)");
    // Columns are counted from 1 and given in full where the input is fixed. The long number takes
    // 13 characters up to its first digit and 400 zeros, 413 in all, so the error is reported at
    // column 414, on the closing brace. In the "01" case, column 14 is the digit after the leading
    // zero. Messages that end in "column " leave the number open, since it depends on the length
    // of the document.
    struct Case {
        std::string text;
        char const* expected;
    } const cases[] = {
        {"\xEF\xBB\xBF" + good, "expected value at line 1 column 1"},
        {duplicate, "duplicate field `title` at line 1 column "},
        {deep, "recursion limit exceeded at line 1 column "},
        {good.substr(0, good.size() - 1), "EOF while parsing an object at line 1 column "},
        {good + "\n x", "trailing characters at line 2 column 2"},
        {R"({"priority":1)" + std::string(400, '0') + "}",
         "number out of range at line 1 column 414"},
        {R"({"priority":01})", "invalid number at line 1 column 14"},
        {R"({"title":"\udc00"})", "lone leading surrogate in hex escape at line 1 column 16"},
        {"{\"title\":\"\xC3\"}", "invalid unicode code point at line 1 column 11"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        auto result = convert_sefaria_document(entry, c.text);
        ASSERT_FALSE(result);
        EXPECT_TRUE(result.error().render().starts_with(c.expected)) << result.error().render();
    }
    // The unaltered text converts, so the refusals above come from the changes made to it.
    EXPECT_TRUE(convert_sefaria_document(entry, good));
    EXPECT_FALSE(convert_sefaria_book(entry, "/nonexistent/book.json"));
}

TEST(SefariaText, WritesModulesOfEachKind) {
    auto const root = std::filesystem::temp_directory_path() /
                      ("tamsel-sefaria-modules-" + std::to_string(::getpid()));
    // Clears what an earlier run with the same process id may have left, because a failed ASSERT
    // returns before the cleanup at the end.
    std::filesystem::remove_all(root);
    // Mixes a paragraph, a link with a reference and an entity, so that the writer receives markup
    // close to that of a real book.
    auto const leaf =
        "<p>He said <a class=\"refLink\" data-ref=\"II Kings 2:11\">as "
        "written</a> &amp; more</p>";
    struct Case {
        char const* title;
        char const* kind_label;
        char const* folder;
        VerseRef first;
    } const cases[] = {
        {"Obadiah", "Tanakh", "bibles", {"OBA", 1, 1, ""}},
        {"Rashi on Obadiah", "Rashi", "commentaries", {"OBA", 1, 1, ""}},
        {"Pirkei Avot", "Mishnah", "topics", {}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.title);
        auto entry = edition(c.title, c.kind_label);
        // Replaces the shared test id with one made from the title, giving each of the three
        // modules an id of its own under the same root.
        entry.id = import::module_slug(c.title);
        // Set because the link step records this address in the metadata.
        entry.links_url = "https://texts.example/api/links/x";
        auto content = convert(entry, document(entry, Value::array({Value::array({leaf, leaf})})));
        ASSERT_TRUE(content) << content.error().render();
        // The anchor matches the topics book, where "Pirkei Avot 1" covers both leaves. The Bible
        // and the commentary have no keyed entries, so for them the step adds to the metadata
        // alone and must still succeed.
        ASSERT_TRUE(apply_verse_links_text(
            *content, entry, R"([{"anchorRef":"Pirkei Avot 1","ref":"Genesis 1:1-3"}])"));
        auto written = write_module(root, *content);
        ASSERT_TRUE(written) << written.error().render();
        // The kind of the content decides the folder below the root in which the module is stored.
        EXPECT_EQ(written->parent_path().filename(), c.folder);
        auto module = open_module(*written);
        ASSERT_TRUE(module) << module.error().render();
        auto first = first_module_verse(*module);
        ASSERT_TRUE(first);
        // There are two layers: the outer result says whether the lookup worked, the inner value
        // whether there is a verse at all. A topics module has none, so it falls back to the empty
        // reference that its case expects.
        EXPECT_EQ(first->value_or(VerseRef{}), c.first);
    }
    std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace tamsel::testing
