/*
 * Checks the import entry as a whole: how it recognises a format, names a module, reads folders,
 * and refuses sources it cannot use. Tests write files into the fixture's folder and compare the
 * rendered error or the resulting metadata and verses. The later ones cover FIFOs, devices and
 * very large files, which must be turned away before they are read. The last two go one step
 * further and pass content that was read successfully to the module writer, where the limits on
 * titles and nesting apply.
 */
#include "engine/import/import_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "engine/library/module_writer.h"
#include "tests/engine/import/import_fixture.h"

namespace tamsel::testing {
namespace {

using import::module_slug;
using import::read_import_source;

constexpr std::string_view genesis = "\\id GEN\n\\c 1\n\\v 1 In the beginning\n";
// The verse text contains a USFM id marker on purpose: the cases below expect this to be read as
// OSIS all the same, even under a .usfm name.
constexpr std::string_view small_osis =
    "<osis><osisText><verse osisID='Gen.1.1'>Osis text \\id </verse></osisText></osis>";

class ImportSource : public ImportTest {
  protected:
    // Folds both results into one string, so that a table can hold either: the error if the import
    // failed, else the source text, which also names the format for some readers.
    std::string outcome(fs::path const& path) {
        auto const content = read_import_source(path, std::nullopt, false);
        if (!content)
            return content.error().render();
        return content->metadata.source;
    }
};

TEST_F(ImportSource, DetectsFormatsByExtensionThenHeadThenText) {
    // The length is given because the sixteenth byte is a zero; built from the pointer alone, the
    // string would end after 15 characters.
    std::string const sqlite_head("SQLite format 3\0", 16);
    struct Case {
        std::string name;
        std::string bytes;
        std::string outcome;  // the source text, or the error
    };
    // For some extensions the name alone decides: the empty bible.twm opens as an empty database
    // and fails on its first missing table. The file x.bblx has the right 16 bytes, so it goes to
    // SQLite, which rejects the rest. A byte order mark and blank space in front of OSIS are
    // skipped. The index 21 in bad.usfm is a byte count: 8 for the id line, 5 for the chapter
    // line, 5 up to the verse text and 3 for "caf". In tagless.txt the marker lacks the space that
    // must follow it.
    Case const cases[] = {
        {"Psalms.usfm", "\\id PSA\n\\c 1\n\\v 1 Blessed\n", "Psalms.usfm"},
        {"notes.txt", std::string(genesis), "notes.txt"},
        {"bible.OT", "anything", "Incomplete theWord Bible: missing verse lines"},
        {"bible.twm", "", "no such table: config"},
        {"x.ontx", "", "Locked, not opened"},
        {"x.NTX", sqlite_head, "Locked, not opened"},
        {"x.mybible", "", "Unsupported MySword content tables"},
        {"x.bblx", sqlite_head + "rest", "file is not a database"},
        // Fewer than 16 bytes cannot be a database and fall through to the text tests.
        {"short.bblx", sqlite_head.substr(0, 15), "Unsupported source format"},
        {"z.xml", "<?xml version=\"1.0\"?><XMLBIBLE>",
         "could not import: " + (m_root / "z.xml").string() + ": unfinished XMLBIBLE document"},
        {"u.txt", "#columns\torig_book_index\torig_chapter\torig_verse\ttext\n01O\t1\t1\tx\n",
         "u.txt (Unbound Bible)"},
        {"o.xml", "\xEF\xBB\xBF\n \n" + std::string(small_osis),
         "o.xml (Open Scripture Information Standard)"},
        {"o.usfm", "\xEF\xBB\xBF  " + std::string(small_osis),
         "o.usfm (Open Scripture Information Standard)"},
        {"bad.usfm", "\\id GEN\n\\c 1\n\\v 1 caf\xE9\n",
         "Source must be Unicode text: invalid utf-8 sequence from index 21"},
        {"plain.txt", "In the beginning", "Unsupported source format"},
        {"empty.txt", "", "Unsupported source format"},
        {"tagless.txt", "\\idGEN", "Unsupported source format"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(outcome(write(c.name, c.bytes)), c.outcome);
    }
    // This path was never written, so the system's own error comes through.
    EXPECT_EQ(outcome(m_root / "missing.usfm"), "No such file or directory (os error 2)");
}

// A file that gives nothing to read would be stored as a module that no pane offers.
TEST_F(ImportSource, RefusesFilesThatGiveNothingToRead) {
    struct Case {
        std::string name, bytes, message;
    };
    // All three have an id line and are recognised as USFM; they fail later, because no verse
    // comes out of them.
    Case const cases[] = {
        {"front.usfm", "\\id FRT\n\\mt Front matter\n", "No scripture verses in source file"},
        {"intro.sfm", "\\id GEN\n\\ip Only an introduction\n",
         "No scripture verses in source file"},
        {"glossary.txt", "\\id GLO\n\\k word\\k* a meaning\n",
         "No scripture verses in source file"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(outcome(write(c.name, c.bytes)), c.message);
    }
}

TEST_F(ImportSource, PreparesMetadataFromTheFileName) {
    // The last extension alone is removed, so ".v1" stays in the title. In the id the run ")!."
    // shrinks to a single hyphen, which gives my-bible-2020-v1.
    auto const path = write("My Bible (2020)!.v1.usfm", genesis);
    auto const content = read_import_source(path, std::nullopt, false);
    ASSERT_TRUE(content) << content.error().render();
    EXPECT_EQ(content->metadata.id, "my-bible-2020-v1");
    EXPECT_EQ(content->metadata.title, "My Bible (2020)!.v1");
    EXPECT_EQ(content->metadata.short_name, "My Bible (2020)!.v1");
    EXPECT_EQ(content->metadata.versification, "source:my-bible-2020-v1");
    EXPECT_EQ(content->metadata.kind, "bible");
    EXPECT_EQ(content->metadata.language, "und");
    EXPECT_TRUE(content->warnings.empty());

    // A given id is used as it is, capitals and spaces included, and is not passed through the
    // slug rule.
    auto const given = read_import_source(path, "Not_A Valid id", false);
    ASSERT_TRUE(given);
    EXPECT_EQ(given->metadata.id, "Not_A Valid id");
    EXPECT_EQ(given->metadata.versification, "source:Not_A Valid id");

    // A name that starts with its sole dot has no extension, so the title keeps all of it, while
    // the id loses the dot. The format is found from the text.
    auto const hidden = read_import_source(write(".hidden", genesis), std::nullopt, false);
    ASSERT_TRUE(hidden);
    EXPECT_EQ(hidden->metadata.title, ".hidden");
    EXPECT_EQ(hidden->metadata.id, "hidden");

    // Neither ".." nor "/" ends in a name that a title or id could be made from.
    EXPECT_EQ(error_of(read_import_source(m_root / "..", std::nullopt, false)),
              "Invalid source filename");
    EXPECT_EQ(error_of(read_import_source("/", std::nullopt, false)), "Invalid source filename");
    EXPECT_EQ(error_of(read_import_source(write("b\xFFz.usfm", genesis), std::nullopt, false)),
              "Invalid source filename");
}

TEST(ModuleSlug, KeepsAsciiLettersAndDigits) {
    EXPECT_EQ(module_slug("My Bible (2020)!"), "my-bible-2020");
    // The accented letters count as separators: the ones inside become hyphens, and those at the
    // two ends are dropped.
    EXPECT_EQ(module_slug("Ünïcödé"), "n-c-d");
    EXPECT_EQ(module_slug("---"), "");
    EXPECT_EQ(module_slug("ΑΒΓ KJV"), "kjv");
    EXPECT_EQ(module_slug("İstanbul"), "i-stanbul");  // full lower-casing: i and a combining dot
    EXPECT_EQ(module_slug("\u212Aelvin"), "kelvin");  // the Kelvin sign lowers to k
    EXPECT_EQ(module_slug(""), "");
    // The literal is split because a hexadecimal escape takes in all hex digits that follow, and b
    // is one. The invalid byte itself acts as a separator.
    EXPECT_EQ(module_slug("a\xFF"
                          "b"),
              "a-b");
}

TEST_F(ImportSource, ReadsUsfmFoldersWithLicenceAndNumberingFiles) {
    auto const folder = m_root / "eng-web.usfm";
    // The files are written out of order; the verses below must follow the file names, 01 to 03.
    // The readme holds valid USFM but has the wrong extension, so Numbers must not appear.
    write("eng-web.usfm/02-EXO.SFM", "\\id EXO\n\\c 1\n\\v 1 Exodus\n");
    write("eng-web.usfm/01-GEN.usfm", genesis);
    write("eng-web.usfm/03-LEV.sfm", "\\id LEV\n\\c 1\n\\v 1 Leviticus\n");
    write("eng-web.usfm/readme.txt", "\\id NUM\n\\c 1\n\\v 1 not read\n");
    write("eng-web.usfm/copr.htm",
          "<html><body><p>Public domain &#169; nobody &amp; all</p></body></html>");
    write("eng-web.usfm/custom.vrs", "GEN 1:31\n");
    // The extension of a numbering file is matched with its letter case, unlike that of the books.
    // Were this one counted, the folder would be refused for having two. The test needs a file
    // system that tells the two names apart.
    write("eng-web.usfm/custom.VRS", "not a numbering file at all = = =\n");

    auto const content = read_import_source(folder, std::nullopt, false);
    ASSERT_TRUE(content) << content.error().render();
    EXPECT_EQ(content->metadata.title, "eng-web");
    EXPECT_EQ(content->metadata.source, "eng-web.usfm (Unified Standard Format Markers)");
    EXPECT_EQ(content->metadata.licence, "Public domain © nobody & all");
    // The versification holds the whole text of the numbering file after "vrs:", not its name.
    EXPECT_EQ(content->metadata.versification, "vrs:GEN 1:31\n");
    // Letter case of the book files' extensions does not count (EXO is upper case).
    ASSERT_EQ(content->verses.size(), 3u);
    EXPECT_EQ(content->verses[0].reference.book, "GEN");
    EXPECT_EQ(content->verses[1].reference.book, "EXO");
    EXPECT_EQ(content->verses[2].reference.book, "LEV");
}

TEST_F(ImportSource, ReadsProjectFoldersOfUpperCaseSfmBooks) {
    // The layout of project tools: numbered books named with the project's code.
    write("OTG/41MATOTG.SFM", "\\id MAT\n\\c 1\n\\v 1 Matthew\n");
    write("OTG/42MRKOTG.SFM", "\\id MRK\n\\c 1\n\\v 1 Mark\n");
    write("OTG/Settings.xml", "<ScriptureText/>");
    write("OTG/custom.vrs", "MAT 1:25\nMRK 1:45\n");
    // The settings file is XML beside the books and must neither be read as one nor stop the
    // import.
    auto const content = read_import_source(m_root / "OTG", std::nullopt, false);
    ASSERT_TRUE(content) << content.error().render();
    EXPECT_EQ(content->books.size(), 2u);
    EXPECT_EQ(content->metadata.versification, "vrs:MAT 1:25\nMRK 1:45\n");
}

TEST_F(ImportSource, SaysWhichVerseASourceGivesTwice) {
    struct Case {
        std::string name, text, message;
    };
    // The second case repeats part 4a with 4b in between, so a repeat is found even when it is not
    // next to the first. The OSIS case reports the book as RUT, the code used in the module, not
    // the name in the source.
    Case const cases[] = {
        {"twice.usfm", "\\id GEN\n\\c 1\n\\v 1 a\n\\v 2 b\n\\v 1 c\n",
         "Verse GEN 1:1 appears twice in the source"},
        {"parts.usfm", "\\id GEN\n\\c 3\n\\v 4a a\n\\v 4b b\n\\v 4a c\n",
         "Verse GEN 3:4a appears twice in the source"},
        {"twice.osis",
         "<osis><osisText><div><verse osisID='Ruth.1.1'>a</verse><verse "
         "osisID='Ruth.1.1'>b</verse></div></osisText></osis>",
         "Verse RUT 1:1 appears twice in the source"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(error_of(read_import_source(write(c.name, c.text), std::nullopt, false)),
                  c.message);
    }
    // Parts of one verse are different verses.
    auto const parts = read_import_source(write("ab.usfm", "\\id GEN\n\\c 1\n\\v 1a a\n\\v 1b b\n"),
                                          std::nullopt, false);
    EXPECT_TRUE(parts) << error_of(parts);
}

TEST_F(ImportSource, RefusesFoldersItCannotUse) {
    struct Case {
        std::vector<std::pair<std::string, std::string>> files;
        std::string message;
    };
    // The first two messages differ because the first folder has no file with a book extension,
    // while the second has one without verses. One book lacking its id line, or one byte that is
    // not UTF-8, refuses the whole folder although the other book is good. An empty message means
    // that some error is expected but its wording is not checked.
    Case const cases[] = {
        {{{"a.txt", std::string(genesis)}},
         "No scripture verses in source folder: it reads the books of files ending in .usfm or "
         ".sfm"},
        {{{"a.usfm", "\\id GEN\nno markers"}}, "No scripture verses in source folder"},
        {{{"a.usfm", std::string(genesis)}, {"a.vrs", "GEN 1:31\n"}, {"b.vrs", "GEN 1:31\n"}},
         "More than one verse numbering file; cannot choose safely"},
        {{{"a.usfm", std::string(genesis)}, {"bad.vrs", "GEN 1:x\n"}}, ""},
        {{{"a.usfm", "\\id GEN\n\\c 1\n\\v 1 caf\xE9"}}, "stream did not contain valid UTF-8"},
        {{{"a.usfm", std::string(genesis)}, {"b.usfm", "\\c 1\n\\v 1 x"}}, "Missing book identity"},
        {{{"a.usfm", std::string(genesis)}, {"copr.htm", "\xFF"}},
         "stream did not contain valid UTF-8"},
    };
    int index = 0;
    for (auto const& c : cases) {
        auto const folder = "folder" + std::to_string(index++);
        for (auto const& [name, text] : c.files)
            write(folder + "/" + name, text);
        SCOPED_TRACE(folder);
        auto const result = read_import_source(m_root / folder, std::nullopt, false);
        // Stops here on an unexpected success, since error() may be called on a failed result
        // only.
        ASSERT_FALSE(result);
        if (!c.message.empty()) {
            EXPECT_EQ(result.error().render(), c.message);
        }
    }
    // A directory whose name ends in .usfm is picked as a book by its name, and the attempt to
    // read it gives the system error.
    fs::create_directories(m_root / "nested" / "sub.usfm");
    write("nested/a.usfm", genesis);
    EXPECT_EQ(error_of(read_import_source(m_root / "nested", std::nullopt, false)),
              "Is a directory (os error 21)");
}

// What is not a regular file is refused before it is opened (a FIFO once held the worker for
// good), and each format has a size limit that a disk image or a video picked by mistake
// meets before anything is read into memory. The large files are sparse.
TEST_F(ImportSource, RefusesWhatIsNoRegularFileAndSourcesPastTheirLimits) {
    // The wide type is needed: 4097 MiB does not fit in 32 bits.
    constexpr std::uintmax_t mib = 1024 * 1024;
    std::string const sqlite_head("SQLite format 3\0", 16);
    // Writes the head first, so that the format can be recognised, then stretches the file; the
    // added part reads as zeros and takes hardly any disk space where sparse files are supported.
    auto sparse = [&](std::string const& name, std::string_view head, std::uintmax_t size) {
        auto const path = write(name, head);
        fs::resize_file(path, size);
        return path;
    };
    ASSERT_EQ(::mkfifo((m_root / "pipe.xml").c_str(), 0644), 0);
    fs::create_directories(m_root / "fifo-folder");
    ASSERT_EQ(::mkfifo((m_root / "fifo-folder" / "a.usfm").c_str(), 0644), 0);
    // The link leads to a character device that never ends, so the check has to look at the target
    // and not at the link.
    fs::create_symlink("/dev/zero", m_root / "zero.xml");
    sparse("big-folder/a.usfm", genesis, 513 * mib);
    struct Case {
        fs::path path;
        std::string message;
    };
    // The sizes are one MiB above the limits, 513 against 512 and 4097 against 4096, apart from
    // the 12 GiB file. The empty head of big.ont is enough because its extension decides the
    // format.
    Case const cases[] = {
        {m_root / "pipe.xml", "Not a regular file"},
        {m_root / "fifo-folder", "Not a regular file"},
        {m_root / "zero.xml", "Not a regular file"},
        {sparse("big.xml", "<?xml version=\"1.0\"?><XMLBIBLE>", 513 * mib),
         "Zefania source is larger than 512 MiB"},
        {sparse("big.txt", "#columns\torig_book_index\n", 513 * mib),
         "Unbound Bible source is larger than 512 MiB"},
        {sparse("big.usfm", genesis, 513 * mib), "Text source is larger than 512 MiB"},
        {sparse("big.ont", "", 513 * mib), "theWord source is larger than 512 MiB"},
        {m_root / "big-folder", "Text source is larger than 512 MiB"},
        {sparse("big.bblx", sqlite_head, 4097 * mib),
         "SQLite database source is larger than 4096 MiB"},
        {sparse("big.mybible", sqlite_head, 4097 * mib),
         "SQLite database source is larger than 4096 MiB"},
        {sparse("big.twm", sqlite_head, 12 * 1024 * mib),
         "SQLite database source is larger than 4096 MiB"},
    };
    // Should an opener wait on a FIFO after all, a writer end lets it go on, so that the test
    // fails instead of hanging.
    std::atomic<bool> done = false;
    // Waits up to 100 times 50 ms, five seconds, unless the cases finish earlier. Opening a FIFO
    // for writing with O_NONBLOCK fails at once when nobody is reading, so the thread itself
    // cannot get stuck.
    std::thread release([&] {
        for (int tick = 0; tick < 100 && !done; ++tick)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        for (auto const* fifo : {"pipe.xml", "fifo-folder/a.usfm"})
            if (int end = ::open((m_root / fifo).c_str(), O_WRONLY | O_NONBLOCK); end >= 0)
                ::close(end);
    });
    for (auto const& c : cases) {
        SCOPED_TRACE(c.path);
        // EXPECT lets the loop go on to the join below; leaving the test with the thread still
        // joinable would end the whole program.
        EXPECT_EQ(outcome(c.path), c.message);
    }
    // Set before the join to cut the wait short. The join has to come before the flag goes out of
    // scope, as the thread reads it by reference.
    done = true;
    release.join();
}

// A title of 50 MB is read from the source but refused when the module is written, with the
// field's name, so that no catalogue reply ever carries it.
TEST_F(ImportSource, MetadataPastItsLimitIsRefusedWhenWritten) {
    std::string const title(50 * 1024 * 1024, 'T');
    auto const path =
        write("huge.xml", "<?xml version=\"1.0\"?><XMLBIBLE biblename=\"" + title +
                              "\"><BIBLEBOOK bnumber=\"1\"><CHAPTER cnumber=\"1\"><VERS "
                              "vnumber=\"1\">In the beginning</VERS></CHAPTER></BIBLEBOOK>"
                              "</XMLBIBLE>");
    auto content = read_import_source(path, std::nullopt, false);
    // The read has to succeed, or the refusal below would not come from the writer.
    ASSERT_TRUE(content) << content.error().render();
    auto written = write_module(m_root / "modules", *content);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().render(), "Module title is longer than 4096 bytes");
    // The path is made of the kind's folder and the id taken from huge.xml, and nothing may have
    // been left there.
    EXPECT_FALSE(fs::exists(m_root / "modules" / "bibles" / "huge.bible"));
}

// A USFM character style nested 100,000 deep was once stored as 700 KB of "<b><b>..." that
// hung the page; now the write refuses it and leaves nothing behind.
TEST_F(ImportSource, MarkupNestedPastTheDepthLimitIsRefusedWhenWritten) {
    // Opens the bold style 100,000 times, adds one word and closes it as often, so the source is
    // balanced and depth is its one peculiarity.
    std::string text = "\\id GEN\n\\c 1\n\\v 1 ";
    for (int level = 0; level < 100000; ++level)
        text += "\\+bd ";
    text += "deep";
    for (int level = 0; level < 100000; ++level)
        text += "\\+bd*";
    auto content = read_import_source(write("deep.usfm", text + "\n"), std::nullopt, false);
    // Reading sets no depth limit that this source meets; the limit of 256 is applied on writing.
    ASSERT_TRUE(content) << content.error().render();
    auto written = write_module(m_root / "modules", *content);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().render(), "Stored markup is nested more than 256 elements deep");
    EXPECT_FALSE(fs::exists(m_root / "modules" / "bibles" / "deep.bible"));
}

}  // namespace
}  // namespace tamsel::testing
