/*
 * Checks the path from a JSON book index to entries for downloadable editions. An index is first
 * turned into title entries, and one of those together with a version list then gives edition
 * entries. The edition tests therefore start from a title that the index parser itself produced,
 * so a change in its entries shows up in them as well. The remaining tests pin the label lookup
 * and the URL encoding by plain input and output pairs.
 */
#include "app/book_downloads/catalog/sefaria_index.h"

#include <gtest/gtest.h>

#include "app/book_downloads/catalog/url_text.h"
#include "platform/files.h"

namespace tamsel::testing {
namespace {

using namespace book_downloads;
using json::Value;

constexpr std::string_view sefaria = "https://texts.example";

// Builds one leaf node of the index. The default category makes it a scripture title, which the
// parser keeps when the name is one it knows, such as "Genesis".
Value text_node(std::string title, std::vector<std::string> categories = {"Tanakh"}) {
    return {{"title", title}, {"categories", categories}};
}

TEST(SefariaIndex, OffersTheTitlesOfTheRealIndexSortedById) {
    auto body =
        platform::read_file(TAMSEL_SHARED_DATA "/samples/sefaria/index-excerpt-tanakh.json");
    ASSERT_TRUE(body);
    auto entries = parse_sefaria_list(*body);
    ASSERT_TRUE(entries) << entries.error().render();
    // The 39 books and eleven Targum texts of the excerpt.
    ASSERT_EQ(entries->size(), 50u);
    // The order matters below: front() is the smallest id, and the two lookups take the first
    // match.
    EXPECT_TRUE(std::ranges::is_sorted(*entries, {}, &CatalogEntry::id));
    EXPECT_EQ(entries->front().id, "sefaria-title-amos");
    auto samuel = std::ranges::find(*entries, "sefaria-title-i-samuel", &CatalogEntry::id);
    ASSERT_NE(samuel, entries->end());
    EXPECT_EQ(samuel->name, "I Samuel");
    EXPECT_EQ(samuel->kind, "Tanakh");
    // A title is not yet an edition, so language and licence carry prompts for the reader and the
    // URL stays empty until a version is chosen.
    EXPECT_EQ(samuel->language, "Choose an edition");
    EXPECT_EQ(samuel->licence, "Choose an edition to check its licence");
    EXPECT_EQ(samuel->url, "");
    auto onkelos = std::ranges::find(*entries, "sefaria-title-onkelos-genesis", &CatalogEntry::id);
    ASSERT_NE(onkelos, entries->end());
    EXPECT_EQ(onkelos->kind, "Targum");
}

TEST(SefariaIndex, WalksNodesAndPicksKindLabelsByPrecedence) {
    // Two entries come from the nested contents and three from the top level. The number 7 and the
    // node with a numeric title are skipped without an error. "Unknown Work" has no accepted
    // category, and "Rashi onGenesis" lacks the space that would make it a known title, so its
    // scripture category does not save it. "Mixed" shows that precedence, not list order, picks
    // the label: Talmud wins although Targum stands first.
    Value index = Value::array({{{"title", "Category"},
                                 {"categories", {"Midrash"}},
                                 {"contents",
                                  {text_node("Rashi on Genesis", {"Tanakh", "Commentary"}),
                                   text_node("Mixed", {"Targum", "Talmud"})}}},
                                text_node("Unknown Work", {"Halakhah"}),
                                text_node("\u05d1\u05e8\u05d0\u05e9\u05d9\u05ea", {"Midrash"}),
                                text_node("\u05e9\u05de\u05d5\u05ea", {"Midrash"}),
                                text_node("Rashi onGenesis", {"Tanakh"}),
                                Value(7),
                                {{"title", 5}}});
    Catalogue entries;
    parse_sefaria_index(index, entries);
    std::vector<std::pair<std::string, std::string>> found;
    for (auto const& entry : entries)
        found.emplace_back(entry.name, entry.kind);
    // The category's contents come before the category itself.
    EXPECT_EQ(found, (std::vector<std::pair<std::string, std::string>>{
                         {"Rashi on Genesis", "Rashi"},
                         {"Mixed", "Talmud"},
                         {"Category", "Midrash"},
                         {"\u05d1\u05e8\u05d0\u05e9\u05d9\u05ea", "Midrash"},
                         {"\u05e9\u05de\u05d5\u05ea", "Midrash"}}));
    // The id is the prefix plus the Latin letters of the title, so a Hebrew title leaves the bare
    // prefix.
    EXPECT_EQ(entries[3].id, "sefaria-title-");

    // parse_sefaria_index keeps the order of the walk and both Hebrew titles, giving five entries.
    // parse_sefaria_list starts from text, sorts and drops the repeated id, giving four.
    auto sorted = parse_sefaria_list(index.dump());
    ASSERT_TRUE(sorted);
    // Titles without Latin letters share an id; only the first survives the sorting.
    EXPECT_EQ(sorted->size(), 4u);
    // The bare prefix sorts before the longer ids that begin with it.
    EXPECT_EQ(sorted->front().id, "sefaria-title-");
    EXPECT_EQ(sorted->front().name, "\u05d1\u05e8\u05d0\u05e9\u05d9\u05ea");
}

TEST(SefariaIndex, FailsWhenTheIndexChanged) {
    // Valid JSON that yields no entry counts as a changed index, even an empty array. The cut-off
    // body must fail too, but its wording comes from the JSON reader and is left open.
    for (std::string_view body : {"{}", "[]", R"([{"title":"Unknown Work"}])", "[1,"}) {
        SCOPED_TRACE(body);
        auto entries = parse_sefaria_list(body);
        ASSERT_FALSE(entries);
        if (body != "[1,") {
            EXPECT_EQ(entries.error().render(), "Sefaria changed its book list");
        }
    }
}

// Gets a title entry through the real parser. A name that is not accepted as scripture, such as
// 300 times "x", is tried again as Midrash, where other names pass. If both attempts give nothing,
// at(0) throws and the test fails.
CatalogEntry title(std::string name) {
    Catalogue entries;
    parse_sefaria_index(text_node(name), entries);
    if (entries.empty())
        parse_sefaria_index(text_node(name, {"Midrash"}), entries);
    return entries.at(0);
}

TEST(SefariaEditions, OffersTheFreeVersionsAsEditionEntries) {
    // Three of the five versions are free. The CC-BY-ND one has neither title nor language and
    // still causes no error, so the licence is judged before the other fields are required. The
    // lower-case "cc0" is accepted as well.
    Value versions = Value::array({
        {{"license", "CC-BY-SA"},
         {"versionTitle", "The Holy Scriptures: A New Translation (JPS 1917)"},
         {"language", "en"}},
        {{"license", "CC-BY-ND"}},
        {{"versionTitle", "no licence"}, {"language", "en"}},
        {{"license", "Public Domain"},
         {"versionTitle", "Targum a/b"},
         {"language", "he"},
         {"actualLanguage", "arc"}},
        {{"license", "cc0"},
         {"versionTitle", "Targum a/b"},
         {"language", "en"},
         {"actualLanguage", "he"}},
    });
    auto genesis = title("Genesis");
    auto editions = parse_sefaria_editions(genesis, versions.dump(), sefaria);
    ASSERT_TRUE(editions) << editions.error().render();
    ASSERT_EQ(editions->size(), 3u);
    auto const& jps = editions->at(0);
    // The id joins title, language and version title in slug form and ends in twelve hex digits.
    EXPECT_EQ(jps.id,
              "sefaria-genesis-en-the-holy-scriptures-a-new-translation-jps-1917-10d7c50e3423");
    EXPECT_EQ(jps.name, "Genesis \u2014 The Holy Scriptures: A New Translation (JPS 1917)");
    EXPECT_EQ(jps.language, "en");
    EXPECT_EQ(jps.direction, "ltr");
    EXPECT_EQ(jps.licence, "CC-BY-SA");
    EXPECT_EQ(jps.version, "The Holy Scriptures: A New Translation (JPS 1917)");
    EXPECT_EQ(jps.kind, "Tanakh");
    EXPECT_EQ(jps.source_id, "Genesis");
    // A scripture book has no verse links to fetch; the commentary at the end of this test does.
    EXPECT_EQ(jps.links_url, std::nullopt);
    EXPECT_EQ(jps.url,
              "https://texts.example/download/version/Genesis%20-%20en%20-%20The%20Holy%20"
              "Scriptures:%20A%20New%20Translation%20(JPS%201917).json");
    auto const& aramaic = editions->at(1);
    // Language prefers "actualLanguage", while the URL below keeps the "he" of "language", because
    // that is the name the download goes by.
    EXPECT_EQ(aramaic.language, "arc");
    EXPECT_EQ(aramaic.direction, "rtl");
    EXPECT_EQ(aramaic.url,
              "https://texts.example/download/version/Genesis%20-%20he%20-%20Targum%20a%2Fb.json");
    auto const& english = editions->at(2);
    EXPECT_EQ(english.language, "he");
    // Direction follows "language" as well: "en" gives ltr here although the actual language is
    // "he".
    EXPECT_EQ(english.direction, "ltr");
    // Both versions have the same title, so the id has to tell them apart by something else.
    EXPECT_NE(english.id, aramaic.id);

    auto rashi = title("Rashi on Genesis");
    auto commentary = parse_sefaria_editions(rashi, versions.dump(), sefaria);
    ASSERT_TRUE(commentary);
    EXPECT_EQ(commentary->at(0).links_url,
              "https://texts.example/api/links/Rashi%20on%20Genesis?with_text=0&category=Tanakh");
}

TEST(SefariaEditions, RefusesAFreeVersionWithoutTitleOrLanguage) {
    struct Case {
        std::string body;
        std::string message;  // empty: an empty reply
    };
    // An empty version list is a valid reply, unlike an empty index. A free version with a missing
    // or mistyped field fails the whole list instead of being skipped.
    Case const cases[] = {
        {"[]", ""},
        {"{}", "Sefaria changed its edition list"},
        {R"([{"license":"cc0","language":"en"}])", "Missing edition title"},
        {R"([{"license":"cc0","versionTitle":"V","language":3}])", "Missing edition language"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.body);
        auto editions = parse_sefaria_editions(title("Genesis"), c.body, sefaria);
        if (c.message.empty()) {
            ASSERT_TRUE(editions);
            EXPECT_TRUE(editions->empty());
            continue;
        }
        ASSERT_FALSE(editions);
        EXPECT_EQ(editions.error().render(), c.message);
    }
    auto long_title = title(std::string(300, 'x'));
    auto editions = parse_sefaria_editions(
        long_title, R"([{"license":"cc0","versionTitle":"V","language":"en"}])", sefaria);
    ASSERT_TRUE(editions);
    // The id is shortened for long titles. With a hyphen and twelve hex digits at the end, as in
    // the id tested above, 100 of the 113 characters remain for the readable part.
    EXPECT_EQ(editions->at(0).id.size(), 113u);
}

TEST(BookLabel, ReadsRomanNumeralsOfBookNamesOnce) {
    // The whole name must be a book: "Genesis" has a label, "Onkelos Genesis" has none. A leading
    // numeral becomes the digit of the label, so "II Kings" gives 2KI.
    EXPECT_EQ(book_label("I Samuel"), "1SA");
    EXPECT_EQ(book_label("II Kings"), "2KI");
    EXPECT_EQ(book_label("Genesis"), "GEN");
    EXPECT_EQ(book_label("III John"), std::nullopt);
    EXPECT_EQ(book_label("Onkelos Genesis"), std::nullopt);
}

TEST(UrlText, EncodesOnePathSegment) {
    // The percent sign is encoded too, so a segment must be passed in raw: "%20" would come out as
    // "%2520".
    EXPECT_EQ(encode_path_segment("a b/c?d#e%f\"<>`{}\\\x7f\x01~!$&'()*+,;=:@"),
              "a%20b%2Fc%3Fd%23e%25f%22%3C%3E%60%7B%7D%5C%7F%01~!$&'()*+,;=:@");
    // Text beyond ASCII is encoded byte by byte from its UTF-8 form, here D7 90.
    EXPECT_EQ(encode_path_segment("\u05d0"), "%D7%90");
    EXPECT_EQ(*append_path_segment("https://h/api", "x y"), "https://h/api/x%20y");
    // A base address must use https and must not carry a query, since a segment added after "?"
    // would not be part of the path.
    EXPECT_FALSE(append_path_segment("http://h", "x"));
    EXPECT_FALSE(append_path_segment("https://h/?q", "x"));
    // Form encoding differs from path encoding: a space becomes "+" and "&" is escaped, because it
    // separates the pairs.
    EXPECT_EQ(form_encode({{"with_text", "0"}, {"a b", "c&d"}}), "with_text=0&a+b=c%26d");
}

}  // namespace
}  // namespace tamsel::testing
