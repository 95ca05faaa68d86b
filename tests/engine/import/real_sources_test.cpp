// Imports of real files: Debian's World English Bible in USFM and the shared samples.
#include <map>
#include <tuple>

#include "base/text.h"
#include "engine/import/import_source.h"
#include "engine/library/module_db.h"
#include "engine/library/module_writer.h"
#include "engine/markup/markup_to_text.h"
#include "platform/files.h"
#include "tests/engine/import/import_fixture.h"

namespace tamsel::testing {
namespace {

using import::read_import_source;

// This folder belongs to an installed package and may be absent, in which case the test that uses
// it is skipped. The samples folder is set at build time.
fs::path const web_folder = "/usr/share/bibledit/demo";
fs::path const samples = fs::path(TAMSEL_SHARED_DATA) / "samples";

// Joins the words with single blanks, so texts that differ only in blanks and line ends compare as
// equal.
std::string collapse(std::string_view text) {
    std::string out;
    for (auto word : split_words(text)) {
        if (!out.empty())
            out += ' ';
        out += word;
    }
    return out;
}

// Covers the letters and digits of a marker name only; strip_usfm handles the leading plus sign
// and the closing star itself.
bool is_marker_character(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The plain words of USFM verse text, worked out from the source alone: heading lines go,
// notes go whole, marked words and figures keep only the text before their bar, and every
// other marker goes (breaks leave a blank).
std::string strip_usfm(std::string_view verse_text) {
    // The passes depend on their order. Notes and the parts behind a bar are found by their
    // closing markers, so both must be cut before the last pass removes the markers; otherwise
    // their text would stay in the verse.
    std::string kept;
    for (auto const& line : [&] {
             std::vector<std::string> lines;
             std::size_t from = 0;
             // Equality is allowed so that the rest after the last line end is taken too. For "a"
             // and "b" with a line end between, from goes 0, 2, 4 and stops past the size of 3.
             while (from <= verse_text.size()) {
                 auto end = verse_text.find('\n', from);
                 if (end == std::string_view::npos)
                     end = verse_text.size();
                 lines.emplace_back(verse_text.substr(from, end - from));
                 from = end + 1;
             }
             return lines;
         }()) {
        auto const words = split_words(line);
        static std::string const headings[] = {"\\s",  "\\s1",  "\\s2", "\\s3",
                                               "\\ms", "\\ms1", "\\r",  "\\d"};
        // The first word must equal a heading marker exactly, so other markers that merely start
        // with an s are not caught. The whole line is dropped.
        if (!words.empty() &&
            std::ranges::find(headings, std::string(words[0])) != std::end(headings))
            continue;
        kept += line;
        kept += '\n';
    }
    for (std::string const note : {"f", "fe", "x"}) {
        std::size_t at;
        // The blank in the search keeps \f from matching \fe or \fig. The search can restart from
        // the front each time because the note found has been erased.
        while ((at = kept.find("\\" + note + " ")) != std::string::npos) {
            auto const end = kept.find("\\" + note + "*", at);
            // The length reaches past the closing marker, which is a backslash, the name and a
            // star. With an opening \f at 1 and its \f* at 7, 7 + 1 + 2 - 1 = 9 characters go,
            // from 1 to 9.
            kept.erase(at, end + note.size() + 2 - at);
        }
    }
    for (std::string const paired : {"w", "+w", "fig"}) {
        std::size_t at = 0;
        while ((at = kept.find("\\" + paired + " ", at)) != std::string::npos) {
            auto const end = kept.find("\\" + paired + "*", at);
            auto const bar = kept.find('|', at);
            // A bar behind the closing marker belongs to a later word and is left alone. With no
            // bar at all, find returns the largest possible value and nothing is cut.
            if (bar < end)
                kept.erase(bar, end - bar);
            // The opening marker stays in the text here, unlike with notes, so without this step
            // the search would find the same one for ever.
            at += 1;
        }
    }
    std::string plain;
    for (std::size_t index = 0; index < kept.size(); ++index) {
        if (kept[index] != '\\') {
            plain += kept[index];
            continue;
        }
        std::size_t end = index + 1;
        if (end < kept.size() && kept[end] == '+')
            ++end;
        auto const name_begin = end;
        while (end < kept.size() && is_marker_character(kept[end]))
            ++end;
        std::string const name = kept.substr(name_begin, end - name_begin);
        // One star or one blank belongs to the marker, never both. In "\w God\w* said" the blank
        // after the first \w goes, but the one after \w* stays, which gives "God said".
        if (end < kept.size() && (kept[end] == '*' || kept[end] == ' '))
            ++end;
        static std::string const breaks[] = {"p",   "m", "b",  "pi", "pi1",
                                             "pi2", "q", "q1", "q2", "q3"};
        // The blank that ended the marker has just been skipped, so without this one the words on
        // either side of a break could run together.
        if (std::ranges::find(breaks, name) != std::end(breaks))
            plain += ' ';
        // The loop adds one to index, so this carries on exactly at end. For a lone backslash
        // index does not change and only the backslash is lost.
        index = end - 1;
    }
    return collapse(plain);
}

using VerseKey = std::tuple<std::string, std::uint32_t, std::uint32_t>;

// Book, chapter and verse of every verse marker of a USFM text, with its stripped text.
void collect_source_verses(std::string_view text, std::map<VerseKey, std::string>& verses) {
    auto const id = text.find("\\id ");
    // The text must have an \id line: the four characters of the search are skipped and the next
    // three are the book code.
    std::string const book(text.substr(id + 4, 3));
    std::uint32_t chapter = 0;
    std::optional<VerseKey> open;
    std::size_t open_from = 0;
    // Does nothing while no verse is open, so text before the first verse is ignored. A key that
    // comes twice keeps its last text.
    auto close = [&](std::size_t end) {
        if (open)
            verses[*open] = strip_usfm(text.substr(open_from, end - open_from));
        open.reset();
    };
    for (std::size_t at = text.find('\\'); at != std::string_view::npos;
         at = text.find('\\', at + 1)) {
        // The blank is part of the comparison, so longer markers that start with c or v do not
        // match. Near the end of the text substr gives fewer characters, which cannot match
        // either.
        bool const is_chapter = text.substr(at, 3) == "\\c ";
        bool const is_verse = text.substr(at, 3) == "\\v ";
        if (!is_chapter && !is_verse)
            continue;
        // A chapter marker closes the open verse as well, so no verse runs on into the next
        // chapter.
        close(at);
        std::size_t number_begin = at + 3;
        while (number_begin < text.size() && text[number_begin] == ' ')
            ++number_begin;
        std::size_t number_end = number_begin;
        while (number_end < text.size() && text[number_end] != ' ' && text[number_end] != '\n' &&
               text[number_end] != '\r')
            ++number_end;
        // stoul stops at the first character that is no digit, so a joined verse such as 3-4 is
        // filed under 3.
        auto const number =
            std::stoul(std::string(text.substr(number_begin, number_end - number_begin)));
        if (is_chapter) {
            chapter = static_cast<std::uint32_t>(number);
            continue;
        }
        open = VerseKey{book, chapter, static_cast<std::uint32_t>(number)};
        open_from = number_end;
    }
    // The last verse has no marker after it to close it.
    close(text.size());
}

class RealSources : public ImportTest {};

TEST_F(RealSources, WebUsfmFolderReadsBackAsItsSourceText) {
    if (!fs::exists(web_folder))
        GTEST_SKIP() << "bibledit-data is not installed (scripts/setup installs it)";
    auto const content = read_import_source(web_folder, "web", false);
    ASSERT_TRUE(content) << content.error().render();
    EXPECT_EQ(content->metadata.title, "demo");
    EXPECT_EQ(content->metadata.source, "demo (Unified Standard Format Markers)");
    EXPECT_EQ(content->books.size(), 81u);  // the front matter and glossary hold no verse
    auto const path = write_module(m_root, *content);
    ASSERT_TRUE(path) << path.error().render();

    std::map<VerseKey, std::string> source;
    for (auto const& entry : fs::directory_iterator(web_folder)) {
        if (entry.path().extension() == ".usfm")
            collect_source_verses(MUST(platform::read_file(entry.path())), source);
    }
    auto module = open_module(*path);
    ASSERT_TRUE(module) << module.error().render();
    std::size_t compared = 0;
    std::size_t with_headings = 0;
    std::size_t with_notes = 0;
    std::map<std::pair<std::string, std::uint32_t>, bool> chapters;
    // The map serves as a sorted set of chapters, so that each chapter is read from the module
    // once however many verses it has; the value is not used.
    for (auto const& [key, text] : source)
        chapters[{std::get<0>(key), std::get<1>(key)}] = true;
    for (auto const& [chapter, unused] : chapters) {
        auto const rows = module->read_verses(chapter.first, chapter.second);
        ASSERT_TRUE(rows) << rows.error().render();
        for (auto const& row : *rows) {
            VerseKey const key{row.reference.book, row.reference.chapter, row.reference.verse};
            auto const found = source.find(key);
            // Each stored verse must exist in the source under the same key. The count after the
            // loop checks the other direction.
            ASSERT_NE(found, source.end()) << row.reference.book << " " << row.reference.chapter;
            auto const text = markup_to_text(row.markup);
            ASSERT_TRUE(text);
            EXPECT_EQ(collapse(*text), found->second)
                << row.reference.book << " " << row.reference.chapter << ":" << row.reference.verse;
            ++compared;
            // The comparison adds 0 or 1, so this counts verses with headings and not the headings
            // themselves.
            with_headings += !row.headings.empty();
            with_notes += !row.notes.empty();
        }
    }
    // A verse lost on the way would make this count smaller than the number of source verses. The
    // lower bounds below matter too: with an empty folder 0 would equal 0 and nothing would have
    // been compared.
    EXPECT_EQ(compared, source.size());
    EXPECT_GT(compared, 35000u);
    EXPECT_GT(with_headings, 100u);
    EXPECT_GT(with_notes, 1000u);

    // Matthew 4:4: red letters followed by a cross reference.
    auto const written = module->read_verses("MAT", 4, 4);
    ASSERT_TRUE(written);
    ASSERT_EQ(written->size(), 1u);
    EXPECT_TRUE(written->front().markup.starts_with(
        "But he answered, <red>“It is written, ‘Man shall not live by bread alone"))
        << written->front().markup;
    // The red span must close right before the note, so the note itself is not red.
    EXPECT_NE(written->front().markup.find("</red><note marker=\"+\" kind=\"cross-reference\"/>"),
              std::string::npos);
    // The two blanks after "4:4" are expected: unlike the verse texts above, the note is compared
    // without collapse.
    EXPECT_EQ(written->front().notes,
              (std::vector<VerseNote>{{"+", "cross-reference", "4:4  Deuteronomy 8:3"}}));
}

TEST_F(RealSources, SharedUsfmProjectFolderOfUpperCaseFilesImportsWithItsNumbering) {
    auto const folder = samples / "usfm" / "WEB-PT";
    // Its books end in ".SFM", as project tools name them, beside its custom.vrs.
    auto const project = read_import_source(folder, std::nullopt, false);
    ASSERT_TRUE(project) << project.error().render();
    std::vector<std::string> codes;
    for (auto const& [code, name] : project->books)
        codes.push_back(code);
    EXPECT_EQ(codes, (std::vector<std::string>{"1JN", "2JN", "3JN"}));
    // The prefix shows that the project carries its own numbering and not one of the named
    // schemes.
    EXPECT_TRUE(project->metadata.versification.starts_with("vrs:"));
    EXPECT_EQ(project->metadata.source, "WEB-PT (Unified Standard Format Markers)");
    ASSERT_TRUE(write_module(m_root, *project));

    // A single file out of the same folder imports too. Its source is then the bare file name,
    // without the format name that the folder import adds.
    auto const content = read_import_source(folder / "631JNengWEB14.SFM", std::nullopt, false);
    ASSERT_TRUE(content) << content.error().render();
    EXPECT_EQ(content->metadata.source, "631JNengWEB14.SFM");
    EXPECT_EQ(content->books.front().first, "1JN");
    ASSERT_TRUE(write_module(m_root, *content));
}

TEST_F(RealSources, SharedOsisExcerptImportsWithMilestonesTitlesNotesAndRedLetters) {
    auto const content =
        read_import_source(samples / "osis" / "oeb-us-excerpt.osis.xml", std::nullopt, false);
    ASSERT_TRUE(content) << content.error().render();
    EXPECT_EQ(content->metadata.language, "und");
    EXPECT_EQ(content->metadata.source,
              "oeb-us-excerpt.osis.xml (Open Scripture Information Standard)");
    std::vector<std::string> codes;
    for (auto const& [code, name] : content->books)
        codes.push_back(code);
    EXPECT_EQ(codes, (std::vector<std::string>{"RUT", "JON", "1TI", "2PE", "3JN"}));
    auto const path = write_module(m_root, *content);
    ASSERT_TRUE(path) << path.error().render();
    auto module = open_module(*path);
    ASSERT_TRUE(module);

    auto const jonah = MUST(module->read_verses("JON", 1, 1));
    ASSERT_EQ(jonah.size(), 1u);
    // This text is read back from the written module, so it covers the writer and the reader as
    // well as the import. Collapsing it leaves line breaks in the source out of the comparison.
    EXPECT_EQ(collapse(MUST(markup_to_text(jonah[0].markup))),
              "This message from the Lord came to Jonah, the son of Amittai:");
    auto const wages = MUST(module->read_verses("1TI", 5, 18));
    ASSERT_EQ(wages.size(), 1u);
    EXPECT_NE(wages[0].markup.find("<red>‘The worker is worth their wages.’</red>"),
              std::string::npos)
        << wages[0].markup;
    std::size_t headings = 0;
    std::size_t notes = 0;
    // The sums are taken from the imported content in memory and count every heading and note, so
    // a verse with two headings adds two.
    for (auto const& verse : content->verses) {
        headings += verse.headings.size();
        notes += verse.notes.size();
    }
    EXPECT_GT(headings, 5u);
    EXPECT_GT(notes, 0u);
}

TEST_F(RealSources, SharedEbibleListIsNotAScriptureSource) {
    // A list of translations must end in an error about the format, not in a module without
    // verses.
    EXPECT_EQ(error_of(read_import_source(samples / "ebible" / "translations-excerpt.csv",
                                          std::nullopt, false)),
              "Unsupported source format");
}

}  // namespace
}  // namespace tamsel::testing
