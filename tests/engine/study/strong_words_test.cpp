/*
 * Checks what strong_word_index reports for one Strong's number: the forms, lemmas and verses
 * found in each Bible. One test compares the result with a second count made straight from the
 * stored markup. The others write small Bibles and look at exact results, or at the index file in
 * the study folder: when it is reused, built anew or refused as damaged. Where a test alters an
 * index or a Bible through SQLite, the connection closes at the end of an inner scope or lambda,
 * before the next study reads the file.
 */
#include "engine/study/strong_words.h"

#include <map>
#include <set>
#include <thread>

#include "engine/library/sqlite.h"
#include "engine/search/index_files.h"
#include "study_fixture.h"

namespace tamsel::testing {
namespace {

// A word study worked out straight from the module's markup, without the index or the XML
// reader: each `<w ...>` start tag, its attributes and its text up to `</w>`.
struct DirectStudy {
    // Occurrences by visible text. A tagged word without text counts under the empty string.
    std::map<std::string, std::uint64_t> forms;
    // A set, so the lemmas come out distinct and sorted, ready to compare with the study's list.
    std::set<std::string> lemmas;
    // Each verse once, in the order the rows are read, however many matching words it has.
    std::vector<VerseRef> references;
};

// Returns the value of one attribute, or an empty string when the tag lacks it. Callers therefore
// can't tell a missing attribute from an empty one, and both are treated alike here.
std::string attribute(std::string_view tag, std::string_view name) {
    // The leading space makes the whole name match: asking for "strong" does not find an attribute
    // whose name merely ends in "strong".
    auto at = tag.find(" " + std::string(name) + "=\"");
    if (at == std::string_view::npos)
        return {};
    // Skips the space, the equals sign and the opening quote besides the name: for "lemma" that is
    // 5 + 3 = 8 characters.
    at += name.size() + 3;
    return std::string(tag.substr(at, tag.find('"', at) - at));
}

// Reduces the inside of a word element to the text a reader sees, so a form split by nested tags
// is still counted as one form.
std::string plain(std::string_view inner) {
    std::string out;
    bool in_tag = false;
    for (char c : inner) {
        if (c == '<')
            in_tag = true;
        else if (c == '>')
            in_tag = false;
        else if (!in_tag)
            out.push_back(c);
    }
    // Entities are decoded after the tags are gone. The other way round, a "<" that came from
    // "&lt;" would be taken for the start of a tag and swallow text.
    for (auto [entity, character] :
         {std::pair{"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}})
        for (auto at = out.find(entity); at != std::string::npos; at = out.find(entity, at))
            out.replace(at, std::string_view(entity).size(), character);
    return out;
}

// Scans every verse of the module for words carrying the number. The query has no ORDER BY, so the
// references follow the order in which SQLite returns the rows, and the comparison expects the
// index to give the same order.
DirectStudy direct_study(std::string const& module, std::string const& number) {
    DirectStudy study;
    auto db = MUST(sqlite::Database::open(module, sqlite::Database::Access::ReadOnly));
    auto rows = MUST(db.prepare("SELECT book,chapter,verse,part,markup FROM verses"));
    // Remembers the verses already listed, since one verse may hold the number several times.
    std::set<VerseRef> seen;
    while (MUST(rows.step())) {
        VerseRef reference(MUST(rows.text(0)), MUST(rows.u32(1)), MUST(rows.u32(2)),
                           MUST(rows.text(3)));
        auto markup = MUST(rows.text(4));
        // The space in "<w " keeps out other elements whose names begin with "w". Searching on
        // from at + 1 moves past the current tag.
        for (auto at = markup.find("<w "); at != std::string::npos;
             at = markup.find("<w ", at + 1)) {
            auto end_of_tag = markup.find('>', at);
            auto tag = std::string_view(markup).substr(at, end_of_tag - at);
            auto close = markup.find("</w>", end_of_tag);
            // One attribute may list several numbers, as in "H1254 H853". Padding both sides with
            // spaces compares whole numbers, so H43 is not found inside " H430 ".
            auto strong = " " + attribute(tag, "strong") + " ";
            if (strong.find(" " + number + " ") == std::string::npos)
                continue;
            // The text lies between ">" and "</w>". In <w strong="H1">first</w> these stand at 14
            // and 20, so 20 - 14 - 1 = 5 characters are taken from position 15.
            ++study.forms[plain(
                std::string_view(markup).substr(end_of_tag + 1, close - end_of_tag - 1))];
            if (auto lemma = attribute(tag, "lemma"); !lemma.empty())
                study.lemmas.insert(lemma);
            if (seen.insert(reference).second)
                study.references.push_back(reference);
        }
    }
    return study;
}

// Inside this class its own name hides the result type of the same name, which is why that type is
// written tamsel::WordStudy throughout the tests.
class WordStudy : public StudyTest {
  protected:
    // Runs a study against the catalogue as it is at the moment of the call, so Bibles written
    // just before are included. Without a key all its Bibles are studied; with one, only that
    // Bible. The view passed on points into the parameter `key`, which lives until the call
    // returns.
    Result<tamsel::WordStudy> study(std::string number, std::optional<std::string> key = {}) {
        return strong_word_index(m_modules->snapshot().modules, "ENTRY", number, m_study_folder,
                                 key ? std::optional<std::string_view>(*key) : std::nullopt);
    }
    // "Tagged": GEN 1:1 is the one word "first", tagged H1.
    static ModuleContent one_word_bible() {
        ModuleContent bible;
        bible.metadata = ModuleMetadata::create("tagged", "bible", "Tagged");
        bible.add_book("GEN", "Genesis");
        bible.verses.push_back(verse("GEN", 1, 1, "<w strong=\"H1\">first</w>"));
        return bible;
    }
};

TEST_F(WordStudy, MatchesADirectCountOverTheKjvMarkup) {
    // One Hebrew and one Greek number, so words of both testaments are compared.
    for (std::string number : {"H430", "G3056"}) {
        SCOPED_TRACE(number);
        auto value = study(number, kjv());
        ASSERT_TRUE(value) << value.error().render();
        EXPECT_EQ(value->entry, "ENTRY");
        ASSERT_EQ(value->bibles.size(), 1u);
        auto const& bible = value->bibles[0];
        EXPECT_EQ(bible.key, kjv());
        EXPECT_EQ(bible.tagged, true);
        auto direct = direct_study(kjv(), number);
        // Without this check, two empty results would agree and the test would prove nothing.
        ASSERT_FALSE(direct.references.empty());
        EXPECT_EQ(bible.forms, direct.forms);
        // The vector is copied from a set, so this also requires the study to list its lemmas
        // sorted and without repeats.
        EXPECT_EQ(bible.lemmas,
                  std::vector<std::string>(direct.lemmas.begin(), direct.lemmas.end()));
        EXPECT_EQ(bible.references, direct.references);
    }
}

TEST_F(WordStudy, NumbersAreTakenExactlyAsWritten) {
    // In turn: a small letter, no digits, a letter after the digits, a space inside, nothing at
    // all, and a letter other than H or G.
    for (auto const* bad : {"h430", "H", "H43a", "G 1", "", "X1"}) {
        SCOPED_TRACE(bad);
        auto value = study(bad);
        ASSERT_FALSE(value);
        EXPECT_EQ(value.error().render(), "Invalid Strong\u2019s number");
    }
    // The KJV writes H430, so H0430 is another number.
    auto zeros = study("H0430", kjv());
    ASSERT_TRUE(zeros);
    // A well-formed number that no word carries is a success with empty lists. `tagged` stays
    // true, because it tells whether the Bible has numbered words at all and not whether this
    // number was found.
    EXPECT_TRUE(zeros->bibles[0].forms.empty());
    EXPECT_TRUE(zeros->bibles[0].references.empty());
    EXPECT_EQ(zeros->bibles[0].tagged, true);
    // A key that matches no installed Bible is no error either: the study succeeds and lists no
    // Bibles.
    auto none = study("H430", "/not/installed.bible");
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->bibles.empty());
}

TEST_F(WordStudy, CountsFormsPerWordAndVersesOnce) {
    ModuleContent bible;
    bible.metadata = ModuleMetadata::create("tagged", "bible", "Tagged");
    bible.add_book("GEN", "Genesis");
    // Three words here carry H853, one of them without text, so three forms are counted once each
    // while the verse is listed once. Only the first word has a lemma.
    bible.verses.push_back(verse("GEN", 1, 1,
                                 "<w strong=\"H1254 H853\" lemma=\"bara\">created</w> and "
                                 "<w strong=\"H853\">the</w> <w strong=\"H853\"></w>"));
    // A word with a lemma but no number must add nothing: "x" may not turn up among the lemmas.
    bible.verses.push_back(verse("GEN", 1, 2, "<w lemma=\"x\">untagged</w>"));
    auto tagged = write(bible);
    auto plain_bible = write(numbered_bible("plain", "eng", "GEN", {{1, 2}}));

    auto value = study("H853");
    ASSERT_TRUE(value) << value.error().render();
    // Looked up by key, so the test does not depend on the order in which the study lists the
    // Bibles.
    std::map<std::string, BibleWordStudy> by_key;
    for (auto const& entry : value->bibles)
        by_key[entry.key] = entry;
    // Checked first because operator[] below would quietly create an empty entry for a missing
    // key.
    ASSERT_TRUE(by_key.count(tagged) && by_key.count(plain_bible) && by_key.count(kjv()));
    EXPECT_EQ(by_key[tagged], (BibleWordStudy{tagged,
                                              "Tagged",
                                              true,
                                              {{"", 1}, {"created", 1}, {"the", 1}},
                                              {"bara"},
                                              {VerseRef("GEN", 1, 1)}}));
    // A Bible without numbered words is still listed, marked as untagged, and not left out.
    EXPECT_EQ(by_key[plain_bible].tagged, false);
    EXPECT_TRUE(by_key[plain_bible].references.empty());
}

TEST_F(WordStudy, ReusesTheIndexAndRebuildsAChangedBible) {
    auto key = write(numbered_bible("plain", "eng", "GEN", {{1, 2}}));
    ASSERT_TRUE(study("H1", key));
    auto const index = strong_index_path(m_study_folder, key);
    // The index file's own time serves as the sign of a rebuild: a study that reuses the file must
    // leave it alone.
    auto const built = fs::last_write_time(index);
    ASSERT_TRUE(study("H1", key));
    EXPECT_EQ(fs::last_write_time(index), built);

    // Only the Bible's time is moved, not its content. That alone must be enough for the index to
    // be built again.
    fs::last_write_time(key, fs::last_write_time(key) + std::chrono::seconds(5));
    ASSERT_TRUE(study("H1", key));
    EXPECT_NE(fs::last_write_time(index), built);
    // After the rebuild the folder holds just the one index, so no temporary file or second index
    // stays behind.
    std::vector<std::string> names;
    for (auto const& entry : fs::directory_iterator(m_study_folder))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{index.filename().string()});

    // The index kept open from the last study stands for a file that is gone.
    fs::remove(index);
    ASSERT_TRUE(study("H1", key));
    EXPECT_TRUE(fs::exists(index));
}

TEST_F(WordStudy, AnIndexOfTheEarlierLayoutIsBuiltAgain) {
    auto const key = write(one_word_bible());
    // A file as earlier builds wrote it, with their stamp and one row of theirs that the
    // module does not hold.
    auto const index = strong_index_path(m_study_folder, key);
    // No study has run yet in this test and the fixture only names this folder. SQLite does not
    // create missing folders, so the open below would fail without it.
    fs::create_directories(m_study_folder);
    {
        auto db = MUST(sqlite::Database::open(index, sqlite::Database::Access::CreateWritable));
        MUST(db.execute(
            "CREATE TABLE source(stamp TEXT); CREATE TABLE words(number TEXT,book TEXT,chapter "
            "INTEGER,verse INTEGER,part TEXT,form TEXT,lemma TEXT); CREATE INDEX words_number ON "
            "words(number); INSERT INTO words VALUES('H1','EXO',2,3,'','stale','');"));
        // The stamp is worked out from the Bible as it stands now, so a change to the Bible cannot
        // be what causes the new build.
        auto stamp = MUST(db.prepare("INSERT INTO source VALUES(?)"));
        MUST(stamp.bind_text(1, MUST(module_file_stamp(key, "v1"))));
        MUST(stamp.run());
    }
    auto value = study("H1", key);
    ASSERT_TRUE(value) << value.error().render();
    ASSERT_EQ(value->bibles.size(), 1u);
    // The planted row (EXO 2:3, "stale") must be gone, and the word really in the Bible must be
    // there instead.
    EXPECT_EQ(value->bibles[0],
              (BibleWordStudy{key, "Tagged", true, {{"first", 1}}, {}, {VerseRef("GEN", 1, 1)}}));
}

TEST_F(WordStudy, ADamagedIndexFailsTheStudy) {
    auto const key = write(one_word_bible());
    // This study builds a sound index, which the loop then damages one list at a time.
    ASSERT_TRUE(study("H1", key));
    auto const index = strong_index_path(m_study_folder, key);
    // Each list of H1's occurrences below breaks off or holds what no build writes; the
    // address is GEN 1:1 with no part.
    for (auto const* occurrences : {
             "X'0105666972737400'",            // a verse continued before any began
             "X'02'",                          // an unknown flag
             "X'000347454E0101'",              // cut off after the verse
             "X'000347454E010100056669'",      // a form longer than what is left
             "X'000347454E8080808010010000'",  // a chapter past 32 bits
             "X'00FFFFFFFFFFFFFFFFFFFF'",      // a length that never ends
             "'GEN 1:1'",                      // not a blob at all
         }) {
        SCOPED_TRACE(occurrences);
        {
            auto db = MUST(sqlite::Database::open(index, sqlite::Database::Access::CreateWritable));
            // The list is pasted in as an SQL literal, not bound, because one case is text and the
            // others are blobs. Each round overwrites the damage of the round before.
            MUST(db.execute(std::string("UPDATE words SET occurrences=") + occurrences +
                            " WHERE number='H1'"));
        }
        // A new time, so the index kept open is not taken for the changed file.
        fs::last_write_time(index, fs::last_write_time(index) + std::chrono::seconds(1));
        auto value = study("H1", key);
        // The Bible has not changed, so the index is not built again: the damage is reported as an
        // error rather than repaired or passed over.
        ASSERT_FALSE(value);
        EXPECT_EQ(value.error().render(), "The word index is damaged");
    }
}

// Verses are parsed on two threads in batches; a failure late in the Bible ends the build
// with nothing of it left behind, and the verses come back in the Bible's order.
TEST_F(WordStudy, ABuildStopsAtInvalidMarkupAndKeepsTheBibleOrder) {
    // 31 + 25 + 24 = 80 verses, which the copies below raise to 480.
    auto const key = write(numbered_bible("many", "eng", "GEN", {{1, 31}, {2, 25}, {3, 24}}));
    std::vector<VerseRef> all;
    for (auto [chapter, last] : {std::pair{1u, 31u}, {2u, 25u}, {3u, 24u}})
        for (std::uint32_t number = 1; number <= last; ++number)
            all.emplace_back("GEN", chapter, number);
    // Edits the Bible's file directly. The connection closes when the lambda returns, before the
    // next study opens the file.
    auto set_markup = [&](std::string const& sql) {
        auto db = MUST(sqlite::Database::open(key, sqlite::Database::Access::CreateWritable));
        MUST(db.execute(sql));
    };
    // Each verse is counted apart by its own form, repeated so that batches fill.
    set_markup("UPDATE verses SET markup=printf('<w strong=\"H1\">%d</w>',rowid)");
    // The copies become chapters 11-13, 21-23 and so on up to 51-53. The condition chapter<=3
    // limits each round to the original 80 verses; without it, earlier copies would be copied
    // again.
    for (int copy = 0; copy < 5; ++copy)
        set_markup("INSERT INTO verses SELECT book,chapter+10*" + std::to_string(copy + 1) +
                   ",verse,part,end_verse,markup,paragraph FROM verses WHERE chapter<=3");
    for (int copy = 0; copy < 5; ++copy)
        for (auto [chapter, last] : {std::pair{1u, 31u}, {2u, 25u}, {3u, 24u}})
            for (std::uint32_t number = 1; number <= last; ++number)
                all.emplace_back("GEN", chapter + 10 * (copy + 1), number);
    // Leaves the word element unclosed in the fifth verse from the end, the 476th of 480, so
    // nearly all the Bible has been gone through when the fault is met.
    set_markup("UPDATE verses SET markup='<w strong=\"H1\">open' WHERE chapter=53 AND verse=20");
    auto broken = study("H1", key);
    ASSERT_FALSE(broken);
    // No temporary is left; the path itself may hold the empty database its check opened.
    for (auto const& entry : fs::directory_iterator(m_study_folder))
        EXPECT_EQ(entry.path(), strong_index_path(m_study_folder, key));

    set_markup(
        "UPDATE verses SET markup='<w strong=\"H1\">closed</w>' WHERE chapter=53 AND verse=20");
    auto value = study("H1", key);
    ASSERT_TRUE(value) << value.error().render();
    // Compares the full list in order, so batches finished out of turn on the two threads would
    // show here.
    EXPECT_EQ(value->bibles[0].references, all);
    // The copies share the 80 forms of the original verses. "closed" adds one; the number it
    // replaced still stands in the other copies of that verse.
    EXPECT_EQ(value->bibles[0].forms.size(), 80u + 1u);
}

TEST_F(WordStudy, TwoBuildsOfOneIndexAtOnceBothSucceed) {
    auto catalogue = m_modules->snapshot().modules;
    // Both start as failures, so a result that its thread never filled in cannot pass for a
    // success.
    Result<tamsel::WordStudy> first = failure("not run"), second = failure("not run");
    auto run = [&](Result<tamsel::WordStudy>& out) {
        out = strong_word_index(catalogue, "", "H430", m_study_folder, kjv());
    };
    // The study folder is new for each test, so neither thread finds a finished index and both may
    // have to build it.
    std::thread a(run, std::ref(first)), b(run, std::ref(second));
    // Both joins come before any ASSERT: a failed ASSERT returns at once, and destroying a thread
    // that is still joinable ends the whole program.
    a.join();
    b.join();
    ASSERT_TRUE(first) << first.error().render();
    ASSERT_TRUE(second) << second.error().render();
    EXPECT_EQ(*first, *second);
}

}  // namespace
}  // namespace tamsel::testing
