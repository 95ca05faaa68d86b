#include "engine/library/module_writer.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <functional>
#include <random>
#include <thread>

#include <gtest/gtest.h>

#include "engine/library/module_db.h"
#include "platform/file_descriptor.h"
#include "platform/files.h"
#include "tests/engine/library/library_fixture.h"
#include "tests/skip_outside_ci.h"

namespace tamsel {
namespace {

namespace fs = std::filesystem;

using testing::execute_sql;
using testing::query_column;
using testing::sample_bible;
using testing::verse;

class ModuleWriter : public testing::LibraryTest {};

// The stored schema as the sqlite3 shell prints it: the module's own tables (the shell adds
// a comment to the virtual table), then the full-text index's shadow tables.
constexpr std::string_view expected_schema =
    "CREATE TABLE module(format_version INTEGER NOT NULL,id TEXT PRIMARY KEY,kind TEXT NOT "
    "NULL,title TEXT NOT NULL,short_name TEXT NOT NULL,language TEXT NOT NULL,direction TEXT "
    "NOT NULL,versification TEXT NOT NULL,licence TEXT NOT NULL,source TEXT NOT "
    "NULL,content_version TEXT NOT NULL,imported_at INTEGER NOT NULL,importer_version TEXT NOT "
    "NULL,machine_read INTEGER NOT NULL CHECK(machine_read IN(0,1)));\n"
    "CREATE TABLE resources(key TEXT PRIMARY KEY, data TEXT NOT NULL);\n"
    "CREATE TABLE warnings(ordinal INTEGER PRIMARY KEY,message TEXT NOT NULL);\n"
    "CREATE TABLE books(code TEXT PRIMARY KEY,position INTEGER UNIQUE NOT NULL,name TEXT NOT "
    "NULL);\n"
    "CREATE TABLE verses(book TEXT REFERENCES books(code),chapter INTEGER NOT NULL "
    "CHECK(chapter>0),verse INTEGER NOT NULL CHECK(verse>=0),part TEXT NOT NULL,end_verse "
    "INTEGER NOT NULL CHECK(end_verse>=verse),markup TEXT NOT NULL,paragraph INTEGER NOT "
    "NULL,PRIMARY KEY(book,chapter,verse,part));\n"
    "CREATE TABLE notes(book TEXT,chapter INTEGER,verse INTEGER,part TEXT,ordinal "
    "INTEGER,marker TEXT,kind TEXT,markup TEXT,PRIMARY KEY(book,chapter,verse,part,ordinal),"
    "FOREIGN KEY(book,chapter,verse,part) REFERENCES verses(book,chapter,verse,part));\n"
    "CREATE TABLE headings(book TEXT,chapter INTEGER,verse INTEGER,part TEXT,ordinal "
    "INTEGER,markup TEXT,PRIMARY KEY(book,chapter,verse,part,ordinal),FOREIGN "
    "KEY(book,chapter,verse,part) REFERENCES verses(book,chapter,verse,part));\n"
    "CREATE TABLE entries(key TEXT PRIMARY KEY,sort_key TEXT NOT NULL,strong TEXT NOT "
    "NULL,markup TEXT NOT NULL);\n"
    "CREATE INDEX entry_sort ON entries(sort_key);\n"
    "CREATE TABLE commentary(id INTEGER PRIMARY KEY,book TEXT,chapter INTEGER,verse "
    "INTEGER,end_book TEXT,end_chapter INTEGER,end_verse INTEGER,markup TEXT);\n"
    "CREATE VIRTUAL TABLE search USING fts5(category UNINDEXED,key UNINDEXED,text)\n"
    "/* search(category,\"key\",text) */;\n"
    "CREATE TABLE IF NOT EXISTS 'search_data'(id INTEGER PRIMARY KEY, block BLOB);\n"
    "CREATE TABLE IF NOT EXISTS 'search_idx'(segid, term, pgno, PRIMARY KEY(segid, term)) "
    "WITHOUT ROWID;\n"
    "CREATE TABLE IF NOT EXISTS 'search_content'(id INTEGER PRIMARY KEY, c0, c1, c2);\n"
    "CREATE TABLE IF NOT EXISTS 'search_docsize'(id INTEGER PRIMARY KEY, sz BLOB);\n"
    "CREATE TABLE IF NOT EXISTS 'search_config'(k PRIMARY KEY, v) WITHOUT ROWID;\n";

std::string shell_schema(fs::path const& file) {
    std::string command = "sqlite3 '" + file.string() + "' .schema";
    std::string output;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        while (auto count = std::fread(buffer, 1, sizeof buffer, pipe))
            output.append(buffer, count);
        ::pclose(pipe);
    }
    return output;
}

TEST_F(ModuleWriter, StoredSchemaIsTheFormatsText) {
    if (std::system("command -v sqlite3 >/dev/null 2>&1") != 0) {
        SKIP_OUTSIDE_CI("the sqlite3 shell (Debian package sqlite3) is not installed");
    }
    auto path = write_module(m_root, sample_bible()).value();
    EXPECT_EQ(shell_schema(path), expected_schema);
    EXPECT_TRUE(module_schema.starts_with("\nPRAGMA foreign_keys=ON;\nCREATE TABLE module("));
    EXPECT_TRUE(module_schema.ends_with("text);\n"));
}

TEST_F(ModuleWriter, WritesRowsAndOneSearchRowPerVerseEntryAndArticle) {
    auto content = sample_bible();
    content.metadata.machine_read = true;
    content.metadata.imported_at = 1'700'000'000;
    content.warnings = {"first", "second"};
    content.entries = {{"grace", "GRACE", "G5485", "Unmerited <b>favour</b>"}};
    content.commentary = {{{"GEN", 1, 1, ""}, {"GEN", 1, 3, "x"}, "On creation"},
                          {{"EXO", 1, 1, ""}, {"EXO", 1, 1, ""}, "Names"}};
    content.resources = {{"r1", "Map", "text", std::nullopt, {"GEN 1:1"}}};
    auto path = write_module(m_root, content).value();
    EXPECT_EQ(path, m_root / "bibles" / "sample.bible");
    EXPECT_EQ(names_in(m_root / "bibles"), std::vector<std::string>{"sample.bible"});

    EXPECT_EQ(query_column(path, "SELECT category||'|'||key||'|'||text FROM search ORDER BY rowid"),
              (std::vector<std::string>{
                  "verse|GEN 1:1|In the beginning", "verse|GEN 1:2|The earth was formless",
                  "verse|GEN 1:3|Let there be light", "verse|GEN 1:4a|God saw the light",
                  "verse|GEN 1:4b|and divided it", "verse|GEN 1:5|Evening and morning",
                  "verse|EXO 1:1|These are the names", "entry|grace|Unmerited favour",
                  "commentary|0|On creation", "commentary|1|Names"}));
    EXPECT_EQ(query_column(path, "SELECT key FROM search WHERE search MATCH 'light'"),
              (std::vector<std::string>{"GEN 1:3", "GEN 1:4a"}));
    EXPECT_EQ(query_column(path,
                           "SELECT format_version||id||kind||imported_at||machine_read "
                           "FROM module"),
              std::vector<std::string>{"1samplebible17000000001"});
    EXPECT_EQ(query_column(path, "SELECT code||position||name FROM books ORDER BY position"),
              (std::vector<std::string>{"GEN0Genesis", "EXO1Exodus"}));
    EXPECT_EQ(query_column(path, "SELECT ordinal||marker||kind||markup FROM notes"),
              (std::vector<std::string>{"0afootnoteOr <i>first</i>", "1bcrossJohn 1:1"}));
    EXPECT_EQ(query_column(path, "SELECT ordinal||markup FROM headings"),
              std::vector<std::string>{"0The Creation"});
    EXPECT_EQ(query_column(path, "SELECT ordinal||message FROM warnings ORDER BY ordinal"),
              (std::vector<std::string>{"0first", "1second"}));
    EXPECT_EQ(query_column(path,
                           "SELECT id||book||chapter||verse||end_book||end_chapter||"
                           "end_verse FROM commentary ORDER BY id"),
              (std::vector<std::string>{"0GEN11GEN13", "1EXO11EXO11"}));
    EXPECT_EQ(query_column(path, "SELECT data FROM resources"),
              std::vector<std::string>{R"({"key":"r1","title":"Map","markup":"text",)"
                                       R"("picture":null,"passages":["GEN 1:1"]})"});
    EXPECT_EQ(query_column(path, "SELECT paragraph FROM verses WHERE verse=1 AND book='GEN'"),
              std::vector<std::string>{"1"});
}

// The search text is taken in the same pass that checks the markup; markup that pass leaves
// to the XML reader (references, character data, names it does not know) gives the same
// text, and the rows keep the markup as it was given.
TEST_F(ModuleWriter, SearchTextOfEveryFormOfMarkup) {
    auto content = sample_bible();
    content.verses[1].markup = "Caf&#233; &amp;<![CDATA[ <tea> ]]><p>and\u00A0cake</p>";
    content.verses[2].markup = "<w strong=\"H1\">Let</w>\u3000there<note>n</note> be<br/>light";
    content.entries = {{"k", "k", "", "<foreign lang=\"el\" dir=\"ltr\">&#x3B1;</foreign>"}};
    content.commentary = {{{"GEN", 1, 1, ""}, {"GEN", 1, 1, ""}, "<h>On</h>\r\n creation"}};
    auto path = write_module(m_root, content).value();
    EXPECT_EQ(query_column(path, "SELECT text FROM search ORDER BY rowid"),
              (std::vector<std::string>{"In the beginning", "Caf\u00E9 & <tea> and cake",
                                        "Let there be light", "God saw the light", "and divided it",
                                        "Evening and morning", "These are the names", "\u03B1",
                                        "On creation"}));
    EXPECT_EQ(query_column(path, "SELECT markup FROM verses WHERE chapter=1 AND verse=2"),
              std::vector<std::string>{content.verses[1].markup});
}

TEST_F(ModuleWriter, EmptyContentStillMakesAValidModule) {
    ModuleContent content;
    content.metadata = ModuleMetadata::create("empty", "dictionary", "Empty");
    auto path = write_module(m_root, content).value();
    EXPECT_EQ(query_column(path, "SELECT count(*) FROM module"), std::vector<std::string>{"1"});
    EXPECT_EQ(query_column(path, "SELECT count(*) FROM search"), std::vector<std::string>{"0"});
    EXPECT_TRUE(open_module(path));
}

TEST_F(ModuleWriter, AcceptsVerseZeroAndDigitBookCodes) {
    ModuleContent content;
    content.metadata = ModuleMetadata::create("kings", "bible", "Kings");
    content.add_book("1KI", "1 Kings");
    content.add_book("1KI", "ignored");
    content.verses = {verse("1KI", 1, 0, "Title"), verse("1KI", 1, 1, "King David")};
    auto path = write_module(m_root, content).value();
    EXPECT_EQ(query_column(path, "SELECT name FROM books"), std::vector<std::string>{"1 Kings"});
    EXPECT_EQ(query_column(path, "SELECT key FROM search ORDER BY rowid"),
              (std::vector<std::string>{"1KI 1:0", "1KI 1:1"}));
}

TEST_F(ModuleWriter, ReplacesAnExistingModule) {
    ASSERT_TRUE(write_module(m_root, sample_bible()));
    auto content = sample_bible();
    content.metadata.title = "Second edition";
    content.verses.resize(1);
    auto path = write_module(m_root, content).value();
    auto db = open_module(path).value();
    EXPECT_EQ(db.metadata().title, "Second edition");
    EXPECT_EQ(db.read_verses("GEN", 1).value().size(), 1u);
    EXPECT_EQ(names_in(m_root / "bibles"), std::vector<std::string>{"sample.bible"});
}

TEST_F(ModuleWriter, BadMetadataTouchesNothingOnDisk) {
    for (std::string id : {"Sample", "my bible", "my_bible"}) {
        auto content = sample_bible(id);
        EXPECT_EQ(write_module(m_root, content).error().render(),
                  "Module id must contain lowercase letters, digits and hyphens");
    }
    auto content = sample_bible();
    content.metadata.kind = "notes";
    EXPECT_EQ(write_module(m_root, content).error().render(), "Unknown module kind: notes");
    EXPECT_TRUE(names_in(m_root).empty());
}

// Every failure after the temporary file exists leaves the earlier module whole and no
// temporary file behind.
TEST_F(ModuleWriter, FailedWriteKeepsTheEarlierModule) {
    auto earlier = write_module(m_root, sample_bible()).value();
    auto earlier_bytes = platform::read_file(earlier).value();

    struct Case {
        std::string name;
        std::function<void(ModuleContent&)> change;
        std::string message;
    };
    std::vector<Case> const cases = {
        {"verse markup", [](ModuleContent& c) { c.verses[2].markup = "<script>x</script>"; },
         "Unsafe markup element: script"},
        // Faults that the quick pass leaves to the XML reader, which names them.
        {"verse markup not closed", [](ModuleContent& c) { c.verses[1].markup = "<b>x"; },
         "element `b` is not closed at line 1 column 5"},
        {"verse Strong's number",
         [](ModuleContent& c) { c.verses[3].markup = "<w strong=\"H1\tX2\">x</w>"; },
         "Invalid Strong's number"},
        {"verse named reference", [](ModuleContent& c) { c.verses[4].markup = "a&nbsp;b"; },
         "undefined entity `nbsp` at line 1 column 3"},
        {"entry reference to a control character",
         [](ModuleContent& c) {
             c.entries = {{"k", "k", "", "x&#1;"}};
         },
         "character reference to a character XML does not allow at line 1 column 2"},
        {"note markup", [](ModuleContent& c) { c.verses[0].notes[1].markup = "<a>x</a>"; },
         "Unsafe markup element: a"},
        {"heading markup", [](ModuleContent& c) { c.verses[0].headings[0] = "<p"; }, ""},
        {"entry markup",
         [](ModuleContent& c) {
             c.entries = {{"k", "k", "", "<img/>"}};
         },
         "Unsafe markup element: img"},
        {"commentary markup",
         [](ModuleContent& c) {
             c.commentary = {{{"GEN", 1, 1, ""}, {"GEN", 1, 1, ""}, "<!-- x -->"}};
         },
         "Processing instructions and comments are not permitted in stored markup"},
        {"book code Gen", [](ModuleContent& c) { c.books[0].first = "Gen"; },
         "Invalid book code: Gen"},
        {"book code GE", [](ModuleContent& c) { c.books[1].first = "GE"; },
         "Invalid book code: GE"},
        {"unlisted book", [](ModuleContent& c) { c.verses.push_back(verse("LEV", 1, 1, "x")); },
         "FOREIGN KEY constraint failed"},
        {"repeated address",
         [](ModuleContent& c) { c.verses.push_back(verse("GEN", 1, 4, "again", "a")); },
         "UNIQUE constraint failed: verses.book, verses.chapter, verses.verse, verses.part"},
        {"chapter 0", [](ModuleContent& c) { c.verses.push_back(verse("GEN", 0, 1, "x")); },
         "CHECK constraint failed: chapter>0"},
        {"end before verse",
         [](ModuleContent& c) {
             c.verses.push_back(verse("GEN", 2, 5, "x"));
             c.verses.back().end_verse = 4;
         },
         "CHECK constraint failed: end_verse>=verse"},
        {"repeated entry key",
         [](ModuleContent& c) {
             c.entries = {{"k", "a", "", "x"}, {"k", "b", "", "y"}};
         },
         "UNIQUE constraint failed: entries.key"},
        {"repeated resource key",
         [](ModuleContent& c) {
             c.resources = {{"r", "", "", {}, {}}, {"r", "", "", {}, {}}};
         },
         "UNIQUE constraint failed: resources.key"},
        {"resource without key",
         [](ModuleContent& c) {
             c.resources = {{"", "", "", {}, {}}};
         },
         "Missing reading entry name"},
        {"import time past the signed range",
         [](ModuleContent& c) { c.metadata.imported_at = 1ull << 63; }, ""},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto content = sample_bible();
        content.metadata.title = "Should not appear";
        c.change(content);
        auto written = write_module(m_root, content);
        ASSERT_FALSE(written);
        if (!c.message.empty()) {
            EXPECT_EQ(written.error().render(), c.message);
        }
        EXPECT_EQ(names_in(m_root / "bibles"), std::vector<std::string>{"sample.bible"});
        EXPECT_EQ(platform::read_file(earlier).value(), earlier_bytes);
    }
}

TEST_F(ModuleWriter, FailedFlushOrRenameKeepsTheEarlierModule) {
    auto earlier = write_module(m_root, sample_bible()).value();
    auto earlier_bytes = platform::read_file(earlier).value();
    for (auto operation : {platform::fault::Operation::Sync, platform::fault::Operation::Rename}) {
        platform::fault::fail_nth(operation, 1);
        auto content = sample_bible();
        content.metadata.title = "Should not appear";
        auto written = write_module(m_root, content);
        platform::fault::reset();
        ASSERT_FALSE(written);
        EXPECT_EQ(written.error().render(), "Input/output error (os error 5)");
        EXPECT_EQ(names_in(m_root / "bibles"), std::vector<std::string>{"sample.bible"});
        EXPECT_EQ(platform::read_file(earlier).value(), earlier_bytes);
    }
}

// A writer killed while it writes can clean nothing up, but the module it was replacing
// must still open with its old contents.
TEST_F(ModuleWriter, KilledWriterLeavesTheEarlierModuleReadable) {
    auto earlier = write_module(m_root, sample_bible()).value();
    auto folder = m_root / "bibles";
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Far more than fits in the page cache, so the temporary file grows on disk.
        auto content = sample_bible();
        content.metadata.title = "Half written";
        for (std::uint32_t chapter = 1; chapter <= 3000; ++chapter) {
            for (std::uint32_t number = 1; number <= 100; ++number)
                content.verses.push_back(
                    verse("EXO", chapter + 1, number, "And the <i>word</i> of the verse goes on"));
        }
        (void)write_module(m_root, content);
        ::_exit(0);
    }
    fs::path growing;
    for (int tick = 0; tick < 6000 && growing.empty(); ++tick) {
        for (auto const& entry : fs::directory_iterator(folder)) {
            auto name = entry.path().filename().string();
            std::error_code error;
            if (name.starts_with(".import-") && name.size() == 14 &&
                fs::file_size(entry.path(), error) > 4'000'000)
                growing = entry.path();
        }
        if (growing.empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The live writer holds its temporary file: a clean-up now must leave it alone.
    remove_abandoned_imports(m_root);
    bool const kept_while_writing = fs::exists(growing);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_FALSE(growing.empty()) << "the writer never reached the middle of its write";
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer finished before it was killed";
    EXPECT_TRUE(kept_while_writing);
    ASSERT_TRUE(fs::exists(growing)) << "a killed writer leaves its temporary file";

    auto db = open_module(earlier);
    ASSERT_TRUE(db) << db.error().render();
    EXPECT_EQ(db->metadata().title, "Sample Bible");
    EXPECT_EQ(db->read_verses("EXO", 1).value().size(), 1u);
    // The next write deletes what the killed writer left, its journal too.
    EXPECT_TRUE(write_module(m_root, sample_bible()));
    EXPECT_EQ(names_in(folder), std::vector<std::string>{"sample.bible"});
}

// Imports killed at random moments, again and again: the folder never holds a partial
// module under a name the catalogue takes, the module being replaced always opens whole (its title
// and its verses from one write), and the next start leaves no temporary file.
TEST_F(ModuleWriter, ImportsKilledAtRandomMomentsListNoPartialModule) {
    constexpr int rounds = 60;
    auto content_for = [](std::uint32_t round) {
        auto content = sample_bible();
        content.metadata.title = "Round " + std::to_string(round);
        for (std::uint32_t chapter = 1; chapter <= 20 + round % 7; ++chapter)
            for (std::uint32_t number = 1; number <= 100; ++number)
                content.verses.push_back(verse("EXO", chapter + 1, number, "The word goes on"));
        return content;
    };
    auto const target = write_module(m_root, content_for(0)).value();
    std::mt19937 random(20261227);
    std::uniform_int_distribution<int> pause_microseconds(0, 60'000);
    int kills_amid_writes = 0;
    for (int round = 1; round <= rounds; ++round) {
        SCOPED_TRACE(round);
        pid_t const writer = ::fork();
        ASSERT_GE(writer, 0);
        if (writer == 0) {
            for (std::uint32_t next = static_cast<std::uint32_t>(round) * 1000;; ++next)
                (void)write_module(m_root, content_for(next));
        }
        std::this_thread::sleep_for(std::chrono::microseconds(pause_microseconds(random)));
        ::kill(writer, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(writer, &status, 0), writer);
        ASSERT_TRUE(WIFSIGNALED(status));
        // The catalogue takes no name that begins with "."; the only other is the module.
        bool left_temporary = false;
        std::vector<std::string> listed;
        for (auto const& entry : fs::directory_iterator(m_root / "bibles")) {
            auto const name = entry.path().filename().string();
            left_temporary |= name.starts_with(".import-");
            if (!name.starts_with("."))
                listed.push_back(name);
        }
        kills_amid_writes += left_temporary ? 1 : 0;
        EXPECT_EQ(listed, std::vector<std::string>{"sample.bible"});
        auto db = open_module(target).value();
        auto const title = db.metadata().title;
        auto const written = static_cast<std::uint32_t>(std::stoul(title.substr(6)));
        EXPECT_EQ(query_column(target, "SELECT count(*) FROM verses"),
                  std::vector<std::string>{std::to_string(7 + (20 + written % 7) * 100)})
            << title;

        remove_abandoned_imports(m_root);  // as every start does
        EXPECT_EQ(names_in(m_root / "bibles"), std::vector<std::string>{"sample.bible"});
    }
    EXPECT_GE(kills_amid_writes, rounds / 2) << "most kills must fall amid a write";
}

// Leftovers of writers killed before any clean-up ran: the temporary file with its journal,
// and a journal whose file is gone. A live writer's file (held locked) and files that only
// look similar stay.
TEST_F(ModuleWriter, CleanUpRemovesOnlyWhatNoWriterHolds) {
    auto folder = m_root / "bibles";
    fs::create_directories(folder);
    for (auto name : {".import-dead01", ".import-dead01-journal", ".import-gone01-journal",
                      ".import-live01", "import-x.bible", ".imports"})
        std::ofstream(folder / name) << "x";
    auto live = MUST(platform::FileDescriptor::open(folder / ".import-live01", O_RDONLY));
    ASSERT_EQ(::flock(live.get(), LOCK_EX | LOCK_NB), 0);

    remove_abandoned_imports(m_root);
    EXPECT_EQ(names_in(folder),
              (std::vector<std::string>{".import-live01", ".imports", "import-x.bible"}));
    live = platform::FileDescriptor();
    remove_abandoned_imports(m_root);
    EXPECT_EQ(names_in(folder), (std::vector<std::string>{".imports", "import-x.bible"}));
}

}  // namespace
}  // namespace tamsel
