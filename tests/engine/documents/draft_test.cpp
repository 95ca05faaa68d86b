/*
 * Pins down how page text becomes draft entries. draft_from_pages goes through the pages line by
 * line and carries the current book, chapter and expected verse along, while build_draft gives
 * such entries for a document stored in the library. The tests compare whole entry lists, so page,
 * reference, html and the doubtful flag are checked together. The limits on entries, bytes and
 * time are tried on both sides, and passing one yields an error in place of a partial list.
 */
#include "engine/documents/draft.h"

#include <unistd.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tamsel {

// GoogleTest finds this through the namespace of Draft, so it must stay outside the unnamed
// namespace. The html is cut to 200 bytes to keep failure messages readable.
void PrintTo(Draft const& entry, std::ostream* out) {
    *out << "{" << entry.page << ", \"" << entry.reference << "\", \"" << entry.html.substr(0, 200)
         << "\", " << (entry.doubtful ? "doubtful" : "sure") << "}";
}

namespace {

namespace fs = std::filesystem;
using document_reader::Page;

std::string joined(std::vector<std::string> const& lines) {
    std::string text;
    for (auto const& line : lines)
        text += line + "\n";
    return text;
}

// Starts the time budget at the moment of the call. A failed draft is reported here and returned
// as an empty list, so the caller's comparison can still run.
std::vector<Draft> draft_of(std::vector<Page> const& pages) {
    auto drafted = draft_from_pages(pages, std::chrono::steady_clock::now());
    EXPECT_TRUE(drafted) << drafted.error().render();
    return drafted.value_or(std::vector<Draft>{});
}

TEST(Draft, ProposesEntriesLineByLine) {
    struct Case {
        char const* name;
        std::vector<std::string> lines;
        std::vector<Draft> entries;
    };
    // "John" and 100 spaces put "3:16" at byte 104, inside the first 128. With 130 spaces the
    // number starts at byte 134 and is not found.
    std::string const spaces(100, ' ');
    std::string const too_many_spaces(130, ' ');
    // An entry turns doubtful when its verse is not the expected one (3 after 1), when it has no
    // reference, when its text is empty or when another line joined it. A line joins the entry
    // before it only if that entry has a reference; otherwise it starts an entry of its own. "1
    // John 3:16 For God" could be verse 1 of the open chapter, but the written reference is longer
    // and wins.
    Case const cases[] = {
        {"numbered verses under book and chapter headings",
         {"Genesis", "Chapter 1", "1 In the beginning", "2. And the earth"},
         {{1, "GEN 1:1", "<p>In the beginning</p>", false},
          {1, "GEN 1:2", "<p>And the earth</p>", false}}},
        {"a verse out of sequence",
         {"Genesis", "CHAPTER 1", "1 In the beginning", "3 And God said"},
         {{1, "GEN 1:1", "<p>In the beginning</p>", false},
          {1, "GEN 1:3", "<p>And God said</p>", true}}},
        {"numbering off: no book, or a book without a chapter",
         {"1 In the beginning", "Genesis", "2 And the earth", "Chapter 0"},
         {{1, "", "<p>1 In the beginning</p>", true},
          {1, "", "<p>2 And the earth</p>", true},
          {1, "", "<p>Chapter 0</p>", true}}},
        {"a chapter line needs a book",
         {"Chapter 2", "1 Text"},
         {{1, "", "<p>Chapter 2</p>", true}, {1, "", "<p>1 Text</p>", true}}},
        {"a bare number", {"Genesis", "Chapter 1", "12"}, {{1, "", "<p>12</p>", true}}},
        {"a line without a reference joins the entry before it",
         {"John 3", "16 For God so loved", "the world", "17 For God sent"},
         {{1, "JHN 3:16", "<p>For God so loved</p><p>the world</p>", true},
          {1, "JHN 3:17", "<p>For God sent</p>", false}}},
        {"a written range, and the verse after it expected",
         {"John 3:16-18 For God so loved", "19 And this is"},
         {{1, "JHN 3:16-18", "<p>For God so loved</p>", false},
          {1, "JHN 3:19", "<p>And this is</p>", false}}},
        {"the longest written reference wins over a numbered line",
         {"Genesis", "Chapter 1", "1 John 3:16 For God"},
         {{1, "1JN 3:16", "<p>For God</p>", false}}},
        {"a reference ends where its number ends",
         {"John 3:16For God"},
         {{1, "JHN 3:16", "<p>For God</p>", false}}},
        {"a reference is never cut inside a number",
         {"John 3:99999999999 text"},
         {{1, "", "<p>John 3:99999999999 text</p>", true}}},
        {"a written reference without text", {"Ruth 1:16"}, {{1, "RUT 1:16", "<p></p>", true}}},
        {"references are looked for in the first 128 bytes",
         {"John" + spaces + "3:16 So", "John" + too_many_spaces + "3:17 So"},
         {{1, "JHN 3:16", "<p>So</p><p>John" + too_many_spaces + "3:17 So</p>", true}}},
        {"text is escaped, blank lines and carriage returns dropped",
         {"  Mark 1:1 a < b & \"c\"\r", "", "   "},
         {{1, "MRK 1:1", "<p>a &lt; b &amp; &quot;c&quot;</p>", false}}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(draft_of({{1, joined(c.lines), false}}), c.entries);
    }
}

TEST(Draft, CarriesPlaceAndPageAcrossPages) {
    std::vector<Page> const pages{{4, "Psalms\nPsalm 23\n1 The Lord is my shepherd", false},
                                  {5, "I shall not want.\n2 He maketh me", true},
                                  {6, "", false},
                                  {7, "3 He restoreth", false}};
    // The first line of page 5 joins the verse begun on page 4, which keeps page 4 and becomes
    // doubtful. The empty page 6 does not reset the place, so verse 3 is still the expected one on
    // page 7.
    std::vector<Draft> const expected{
        {4, "PSA 23:1", "<p>The Lord is my shepherd</p><p>I shall not want.</p>", true},
        {5, "PSA 23:2", "<p>He maketh me</p>", true},  // read by text recognition
        {7, "PSA 23:3", "<p>He restoreth</p>", false},
    };
    EXPECT_EQ(draft_of(pages), expected);
}

TEST(Draft, StopsAtTheEntryLimit) {
    // No book is open, so each "7" stays an entry without a reference and the number of lines
    // equals the number of entries.
    std::string numbers;
    for (std::size_t index = 0; index < draft_entry_limit; ++index)
        numbers += "7\n";
    EXPECT_EQ(draft_of({{1, numbers, false}}).size(), draft_entry_limit);
    numbers += "7\n";
    auto const drafted =
        draft_from_pages(std::vector<Page>{{1, numbers, false}}, std::chrono::steady_clock::now());
    ASSERT_FALSE(drafted);
    EXPECT_EQ(drafted.error().render(), draft_too_many_entries_text);
}

TEST(Draft, StopsAtTheByteLimit) {
    // "<p>" + text + "</p>" may reach the limit exactly, not pass it.
    std::string const fits(draft_byte_limit - 7, 'a');
    // The first argument is the number of bytes already used. The tags take 3 + 4 = 7 bytes, so
    // one byte already used is enough to refuse the same text.
    EXPECT_EQ(paragraph_html(0, fits).value().size(), draft_byte_limit);
    EXPECT_EQ(paragraph_html(1, fits).error().render(), draft_too_much_text);
    // Size is measured after escaping: "&" becomes the 5 bytes of "&amp;", which makes 12 with the
    // tags where 10 are left. Unescaped it would need 8 and fit.
    EXPECT_EQ(paragraph_html(draft_byte_limit - 10, "&").error().render(), draft_too_much_text);

    std::vector<Draft> entries;
    // Leaves 12 bytes. The first entry takes 7 for its reference and 3 for its html, so 2 remain
    // and the next "<p>" does not fit. A refused entry must change neither the list nor the total.
    std::uint64_t total = draft_byte_limit - 12;
    ASSERT_TRUE(push_draft_entry(entries, total, {1, "GEN 1:1", "<p>", false}));
    EXPECT_EQ(total, draft_byte_limit - 2);
    EXPECT_EQ(push_draft_entry(entries, total, {1, "", "<p>", false}).error().render(),
              draft_too_much_text);
    EXPECT_EQ(entries.size(), 1u);
    EXPECT_EQ(total, draft_byte_limit - 2);

    // A line past the limit ends the run before anything else is tried.
    std::string const line(draft_byte_limit + 1, 'a');
    auto const drafted =
        draft_from_pages(std::vector<Page>{{1, line, false}}, std::chrono::steady_clock::now());
    ASSERT_FALSE(drafted);
    EXPECT_EQ(drafted.error().render(), draft_too_much_text);
}

TEST(Draft, StopsWhenTheTimeBudgetIsSpent) {
    std::vector<Page> const pages{{1, "John 3:16 For God", false}};
    auto const now = std::chrono::steady_clock::now();
    // The start time is a parameter, so the test moves it back and does not have to wait. The 5
    // seconds left over keep a slow machine from failing here.
    EXPECT_TRUE(draft_from_pages(pages, now - draft_time_budget + std::chrono::seconds(5)));
    auto const late = draft_from_pages(pages, now - draft_time_budget);
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error().render(), draft_too_slow_text);
}

TEST(Draft, ReadsOnlyIndexedVisibleDocuments) {
    auto const root = fs::temp_directory_path() / ("tamsel-draft-" + std::to_string(::getpid()));
    fs::remove_all(root);
    {
        // The library lives in an inner scope so that it is closed before its folder is deleted.
        auto library = MUST(open_library(root));
        MUST(library.connection.execute(
            "INSERT INTO pages VALUES('/d/a.txt',2,'Genesis 1:2 And the earth',0),"
            "('/d/a.txt',1,'Genesis 1:1 In the beginning',0),"
            "('/b/guide.txt',1,'John 3:16 For God',0);"
            "INSERT INTO builtins VALUES('/b/guide.txt','guide',1,'{}');"));
        // Page 2 was inserted before page 1, so this order shows that pages are read by number.
        // The sequence matters: read the other way round, verse 1 would follow verse 2 and be
        // doubtful.
        std::vector<Draft> const expected{{1, "GEN 1:1", "<p>In the beginning</p>", false},
                                          {2, "GEN 1:2", "<p>And the earth</p>", false}};
        EXPECT_EQ(build_draft(library, "/d/a.txt").value(), expected);
        // A document listed in builtins is hidden from drafting and gives an empty list, just like
        // a path that is not indexed; neither is an error.
        EXPECT_EQ(build_draft(library, "/b/guide.txt").value(), std::vector<Draft>{});
        EXPECT_EQ(build_draft(library, "/d/missing.txt").value(), std::vector<Draft>{});
    }
    fs::remove_all(root);
}

}  // namespace
}  // namespace tamsel
