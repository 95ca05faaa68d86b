/*
 * Checks how verse links, given as a JSON array of anchor and target pairs, are written into the
 * entries of a converted book. An anchor is resolved to a range of entries through an index of
 * their keys, and the target is appended to the markup of each entry in that range. The same call
 * adds the origin of the links to the book's metadata, even when no entry gains a reference. The
 * tests start from a fresh small book, apply links and read back what was added; others probe the
 * size limits and the links file on disk.
 */
#include "app/book_downloads/convert/sefaria_links.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include "base/digest.h"
#include "base/json.h"
#include "platform/files.h"
#include "tests/app/book_downloads/archive_fixtures.h"

namespace tamsel::testing {
namespace {

using namespace book_downloads;
using json::Value;

// The address is what the tests expect to find again in the source line of the metadata.
CatalogEntry linked_edition() {
    CatalogEntry entry;
    entry.id = "sefaria-avot";
    entry.source_id = "Avot";
    entry.links_url = "https://texts.example/api/links/Avot";
    return entry;
}

// Entries keyed as a converted book keys them: chapters 1 and 2 of "Avot", then another title
// that only shares the first letters.
ModuleContent avot() {
    // Each entry starts with the markup "text", which linked() relies on. The positions are 0 to 4
    // for chapter 1, 5 to 7 for chapter 2, 8 for "Avot 10:1" and 9 for "Avoth 1:1".
    ModuleContent content;
    content.metadata = ModuleMetadata::create("sefaria-avot", "topics", "Avot");
    content.metadata.source = "Sefaria; book";
    content.metadata.licence = "Public Domain";
    for (auto const* key : {"Avot 1:1", "Avot 1:2", "Avot 1:3", "Avot 1:4", "Avot 1:5", "Avot 2:1",
                            "Avot 2:2", "Avot 2:3", "Avot 10:1", "Avoth 1:1"})
        content.entries.push_back(ModuleEntry{key, "", "", "text"});
    return content;
}

// Wraps a single link in an array, the shape that the reader expects even for one link.
std::string link(std::string anchor, std::string ref) {
    return json::to_compact(Value::array({Value{{"anchorRef", anchor}, {"ref", ref}}}));
}

// The keys of the entries that gained a reference, with what they gained.
std::vector<std::pair<std::string, std::string>> linked(ModuleContent const& content) {
    // Works for books from avot(): substr(4) cuts off the original "text" and leaves the addition.
    // An entry with empty markup, as in the large book further down, would make substr throw.
    std::vector<std::pair<std::string, std::string>> out;
    for (auto const& entry : content.entries) {
        if (entry.markup != "text")
            out.emplace_back(entry.key, entry.markup.substr(4));
    }
    return out;
}

TEST(SefariaLinks, AttachesEachLinkToTheEntriesOfItsAnchor) {
    using Linked = std::vector<std::pair<std::string, std::string>>;
    // The leading space is part of what gets appended, so that the reference does not run into the
    // entry's text.
    std::string const job = R"( <ref target="JOB 3:2">Job 3:2</ref>)";
    // The expected lists pin three rules. An anchor covers whole key parts, so "Avot 1" leaves out
    // "Avot 10:1". A range is inclusive and may cross chapters: "Avot 1:5-2:3" covers positions 4
    // to 7. A target keeps its written form as the label, while its address uses the book code,
    // and a bare chapter points at verse 1.
    struct Case {
        char const* what;
        std::string links;
        Linked expected;
    } const cases[] = {
        {"one entry", link("Avot 1:2", "Job 3:2"), {{"Avot 1:2", job}}},
        {"a whole chapter, not chapter 10",
         link("Avot 1", "Job 3:2"),
         {{"Avot 1:1", job},
          {"Avot 1:2", job},
          {"Avot 1:3", job},
          {"Avot 1:4", job},
          {"Avot 1:5", job}}},
        {"verses of one chapter",
         link("Avot 1:2-4", "Job 3:2"),
         {{"Avot 1:2", job}, {"Avot 1:3", job}, {"Avot 1:4", job}}},
        {"across chapters",
         link("Avot 1:5-2:3", "Job 3:2"),
         {{"Avot 1:5", job}, {"Avot 2:1", job}, {"Avot 2:2", job}, {"Avot 2:3", job}}},
        {"chapters",
         link("Avot 1-2", "Job 3:2"),
         {{"Avot 1:1", job},
          {"Avot 1:2", job},
          {"Avot 1:3", job},
          {"Avot 1:4", job},
          {"Avot 1:5", job},
          {"Avot 2:1", job},
          {"Avot 2:2", job},
          {"Avot 2:3", job}}},
        {"a range target, written as it came",
         link("Avot 2:1", "II Kings 2:11-13"),
         {{"Avot 2:1", R"( <ref target="2KI 2:11-13">II Kings 2:11-13</ref>)"}}},
        {"a chapter target",
         link("Avot 2:1", "I Samuel 3"),
         {{"Avot 2:1", R"( <ref target="1SA 3:1">I Samuel 3</ref>)"}}},
        {"the target once per entry",
         json::to_compact(Value::array({Value{{"anchorRef", "Avot 1:1"}, {"ref", "Job 3:2"}},
                                        Value{{"anchorRef", "Avot 1:1"}, {"ref", "Job 3:2"}}})),
         {{"Avot 1:1", job}}},
        {"sourceRef when ref is no string",
         json::to_compact(Value::array(
             {Value{{"anchorRef", "Avot 1:1"}, {"ref", 5}, {"sourceRef", "Job 3:2"}}})),
         {{"Avot 1:1", job}}},
        {"an unknown anchor", link("Avot 7:1", "Job 3:2"), {}},
        {"a range whose end is missing", link("Avot 1:4-9", "Job 3:2"), {}},
        {"a range ending in no number", link("Avot 1:4-x", "Job 3:2"), {}},
        {"a target that is no reference", link("Avot 1:1", "Mishnah Berakhot 1:1"), {}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        // The call changes the book in place, so each case needs a new one.
        auto content = avot();
        auto applied = apply_verse_links_text(content, linked_edition(), c.links);
        // An anchor that is not found, a range without a usable end and an unreadable target are
        // not errors. Such links are passed over and the call still succeeds.
        ASSERT_TRUE(applied) << applied.error().render();
        EXPECT_EQ(linked(content), c.expected);
        // The digest is taken over the exact text of the links, so the metadata identifies the
        // data that was applied. Both additions come after what was there, leaving the book's own
        // source and licence intact.
        EXPECT_EQ(content.metadata.source,
                  "Sefaria; book; verse links: https://texts.example/api/links/Avot; links "
                  "sha256=" +
                      sha256_hex(c.links));
        EXPECT_EQ(content.metadata.licence,
                  "Public Domain\nVerse links: Sefaria, Creative Commons Attribution "
                  "(https://creativecommons.org/licenses/by/4.0/).");
    }
}

TEST(SefariaLinks, RefusesLinksOfAnotherShapeOrSize) {
    Value wide = Value::array();
    ModuleContent many = avot();
    many.entries.clear();
    // Gives the keys "Avot 1:1" to "Avot 1:10002", so the anchor "Avot 1" covers all 10,002
    // entries and "Avot 1:1-10001" exactly one fewer.
    for (int index = 0; index < 10'002; ++index)
        many.entries.push_back(ModuleEntry{"Avot 1:" + std::to_string(index + 1), "", "", ""});
    // A wrong shape fails the whole call, unlike an anchor that merely matches nothing. A range
    // that ends before it starts is reported with the same message as one that is too wide.
    struct Case {
        char const* what;
        std::string links;
        char const* expected;
    } const cases[] = {
        {"not JSON", "[{", "Sefaria changed its verse links: "},
        {"not an array", "{}", "Sefaria changed its verse links"},
        {"no object", "[1]", "Sefaria changed its verse-link addresses"},
        {"no anchor", R"([{"ref":"Job 3:2"}])", "Sefaria changed its verse-link addresses"},
        {"no target", R"([{"anchorRef":"Avot 1:1","ref":null}])",
         "Sefaria changed its verse-link targets"},
        {"a reversed range", link("Avot 2:3-1:2", "Job 3:2"),
         "A Sefaria link covers too many entries"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        auto content = avot();
        auto applied = apply_verse_links_text(content, linked_edition(), c.links);
        ASSERT_FALSE(applied);
        // Compared by its beginning, because the first message goes on with the detail from the
        // JSON reader.
        EXPECT_TRUE(applied.error().render().starts_with(c.expected)) << applied.error().render();
    }

    // One link may cover 10,001 entries, not 10,002.
    auto content = many;
    EXPECT_TRUE(
        apply_verse_links_text(content, linked_edition(), link("Avot 1:1-10001", "Job 3:2")));
    content = many;
    auto too_wide = apply_verse_links_text(content, linked_edition(), link("Avot 1", "Job 3:2"));
    ASSERT_FALSE(too_wide);
    EXPECT_EQ(too_wide.error().render(), "A Sefaria link covers too many entries");

    // 100,000 links are read, one more is refused.
    std::string links = "[";
    for (std::size_t index = 0; index < sefaria_link_limit; ++index)
        links += R"({"anchorRef":"Avot 1:1","ref":"Job 3:2"},)";
    content = avot();
    EXPECT_TRUE(
        apply_verse_links_text(content, linked_edition(), links.substr(0, links.size() - 1) + "]"));
    content = avot();
    auto too_many = apply_verse_links_text(content, linked_edition(),
                                           links + R"({"anchorRef":"Avot 1:1","ref":"Job 3:2"}])");
    ASSERT_FALSE(too_many);
    EXPECT_EQ(too_many.error().render(), "Sefaria returned too many verse links");

    // Ten links over 10,001 entries make 100,010 associations; nine make 90,009.
    std::string wide_links = "[";
    // The targets run from "Job 1:1" to "Job 10:1". They must differ, since the same target is
    // kept once per entry.
    for (int chapter = 1; chapter <= 10; ++chapter)
        wide_links += std::string(chapter > 1 ? "," : "") +
                      R"({"anchorRef":"Avot 1:1-10001","ref":"Job )" + std::to_string(chapter) +
                      R"(:1"})";
    content = many;
    auto associations = apply_verse_links_text(content, linked_edition(), wide_links + "]");
    ASSERT_FALSE(associations);
    EXPECT_EQ(associations.error().render(), "The book has too many verse-link associations");
    content = many;
    // Cuts the text at the last ",{", which removes the tenth link.
    EXPECT_TRUE(apply_verse_links_text(content, linked_edition(),
                                       wide_links.substr(0, wide_links.rfind(",{")) + "]"));
}

TEST(SefariaLinks, ReadsTheLinksFileBesideTheBook) {
    // The process id in the name keeps test runs at the same time out of each other's folder.
    auto const folder = std::filesystem::temp_directory_path() /
                        ("tamsel-sefaria-links-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    auto const book = folder / "sefaria-avot.json";
    // The links file is found from the path of the book: "sefaria-avot.json" leads to
    // "sefaria-avot.links.json" in the same folder.
    write_bytes(folder / "sefaria-avot.links.json", link("Avot 1:1", "Job 3:2"));
    auto content = avot();
    ASSERT_TRUE(apply_verse_links(content, linked_edition(), book));
    EXPECT_EQ(linked(content).size(), 1u);
    // A commentary has no entries to link but still records the file.
    ModuleContent commentary;
    commentary.metadata = ModuleMetadata::create("sefaria-rashi", "commentary", "Rashi");
    ASSERT_TRUE(apply_verse_links(commentary, linked_edition(), book));
    EXPECT_TRUE(commentary.metadata.licence.ends_with("/by/4.0/)."));
    // There is no "other.links.json", and a missing links file is an error rather than a book
    // without links.
    EXPECT_FALSE(apply_verse_links(content, linked_edition(), folder / "other.json"));
    std::filesystem::remove_all(folder);
}

TEST(SefariaLinks, FindsEntryRangesByKeyOrPrefix) {
    auto content = avot();
    // Adds a second "Avot 1:1" at position 10, after the ten entries of the book.
    content.entries.push_back(ModuleEntry{"Avot 1:1", "", "", "again"});
    auto const index = build_entry_index(content);
    using Range = std::optional<std::pair<std::size_t, std::size_t>>;
    EXPECT_EQ(find_entry_range(index, "Avot 1:1"), (Range{{10, 10}}));  // the later one wins
    // Both ends are positions in the entry list and both belong to the range.
    EXPECT_EQ(find_entry_range(index, "Avot 2"), (Range{{5, 7}}));
    // A prefix gives the lowest and highest position of its keys. "Avot 1:1" now stands for
    // position 10 and 1:2 to 1:5 for positions 1 to 4, so the range runs from 1 to 10 and position
    // 0 is no longer reached.
    EXPECT_EQ(find_entry_range(index, "Avot 1"), (Range{{1, 10}}));
    EXPECT_EQ(find_entry_range(index, "Avot 3"), Range{});
    // A prefix must end where a part of the key ends; the first letters of a name find nothing.
    EXPECT_EQ(find_entry_range(index, "Avo"), Range{});
}

}  // namespace
}  // namespace tamsel::testing
