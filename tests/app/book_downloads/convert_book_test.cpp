/*
 * Runs convert_book on books from three sources, then opens the module it wrote and compares
 * metadata and verses. The fixture gives each test its own root folder; archives are unpacked
 * under work/input and the module lands under work/converted/bibles. Refused and cancelled
 * conversions must leave no work/converted folder. Tests that convert several books in a row empty
 * the work folder between runs.
 */
#include "app/book_downloads/convert/convert_book.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include "base/digest.h"
#include "engine/library/module_db.h"
#include "tests/app/book_downloads/archive_fixtures.h"
#include "tests/app/book_downloads/book_fixtures.h"
#include "tests/skip_outside_ci.h"

namespace tamsel::testing {
namespace {

namespace fs = std::filesystem;
using namespace book_downloads;

// Not the hash of any archive used here. Conversion succeeds all the same and the value reappears
// at the end of the module's source text, so convert_book records the digest it is given and
// leaves checking it to its caller.
constexpr char const* digest = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

fs::path sample(char const* name) {
    return fs::path(TAMSEL_SHARED_DATA "/samples") / name;
}

CatalogEntry ebible_entry() {
    auto entry = web_ebible_entry("https://127.0.0.1/Scriptures/engweb_usfm.zip");
    entry.direction = "RTL";  // not exactly "rtl": left to right
    return entry;
}

CatalogEntry sefaria_entry(std::string const& language, std::string version) {
    return obadiah_entry(language, std::move(version),
                         "https://127.0.0.1/download/version/Obadiah.json");
}

// Owns the temporary root of one test and the cancel flag passed to each conversion. The flag
// starts false, so only a test that sets it sees a cancelled run.
class ConvertBook : public ::testing::Test {
  protected:
    // The process id and the test name together keep parallel test processes out of each other's
    // folders. A folder left by an earlier run with the same id is removed first, since old output
    // would spoil the checks that nothing was written.
    void SetUp() override {
        m_root = fs::temp_directory_path() /
                 ("tamsel-convert-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_root);
        fs::create_directories(work());
        if (!fs::exists(fs::path(web_usfm_folder) / "32-OBAeng-web.usfm"))
            SKIP_OUTSIDE_CI("the Debian package bibledit-data is not installed");
    }
    void TearDown() override { fs::remove_all(m_root); }

    fs::path work() const { return m_root / "work"; }
    // Needed before each case of a loop: without it the output of one case would still be there
    // when the next one checks that work/converted does not exist.
    void fresh_work() {
        fs::remove_all(work());
        fs::create_directories(work());
    }

    // Stores the archive outside the work folder, so fresh_work() does not touch it; each call
    // overwrites the previous one. The converter path names no program, which means a conversion
    // that succeeds through this helper did so without starting one.
    Result<fs::path> convert_archive(std::string const& archive, CatalogEntry const& entry) {
        auto const book = m_root / "book.zip";
        write_bytes(book, archive);
        return convert_book(entry, book, work(), "/nonexistent/converter", digest, m_cancel);
    }

    fs::path m_root;
    std::atomic<bool> m_cancel{false};
};

TEST_F(ConvertBook, ImportsAnEBibleArchiveWhoseChecksumsHold) {
    auto const entry = ebible_entry();
    auto converted = convert_archive(ebible_archive(), entry);
    ASSERT_TRUE(converted) << converted.error().render();
    // The file name is the entry's id plus ".bible", in a folder for the kind of book.
    EXPECT_EQ(*converted, work() / "converted" / "bibles" / "ebible-engweb.bible");
    auto module = open_module(*converted);
    ASSERT_TRUE(module) << module.error().render();
    auto const& metadata = module->metadata();
    EXPECT_EQ(metadata.title, "World English Bible");
    EXPECT_EQ(metadata.short_name, "engweb");
    EXPECT_EQ(metadata.language, "eng");
    EXPECT_EQ(metadata.direction, "ltr");
    EXPECT_EQ(metadata.content_version, "2024-01-01");
    EXPECT_EQ(metadata.licence, "Public domain\nWorld English Bible: public domain.");
    // Compared in two halves because the download time between them differs from run to run.
    EXPECT_TRUE(metadata.source.starts_with("eBible.org; " + entry.url +
                                            "; edition 2024-01-01; downloaded at Unix time "))
        << metadata.source;
    EXPECT_TRUE(metadata.source.ends_with(std::string("; sha256=") + digest));
    auto const first = first_module_verse(*module);
    ASSERT_TRUE(first && *first);
    EXPECT_EQ(**first, (VerseRef{"OBA", 1, 1, ""}));
    auto const verses = module->read_verses("3JN", 1);
    ASSERT_TRUE(verses);
    EXPECT_EQ(verses->size(), 14u);
}

// Each case breaks one rule and expects its exact message. Where a case needs a checksum, it is
// the true hash of the Obadiah file, so the refusal comes from the name or the layout of the line
// and not from a wrong digest.
TEST_F(ConvertBook, RefusesAnEBibleArchiveThatFailsItsChecks) {
    auto const obadiah = read_bytes(fs::path(web_usfm_folder) / "32-OBAeng-web.usfm");
    auto const hash = sha256_hex(obadiah);
    // Wraps checksum lines in the clear-signed frame. The signature block is only opened and holds
    // no signature data, yet the cases get as far as errors about the listed names, so the list is
    // read without one.
    auto const listed = [&](std::string const& lines) {
        return "-----BEGIN PGP SIGNED MESSAGE-----\n\n" + lines + "-----BEGIN PGP SIGNATURE-----\n";
    };
    struct Case {
        char const* name;
        std::vector<ZipMember> members;
        std::string message;
    };
    // An empty member list stands for the ready-made archive with one altered book. In the second
    // case the name, counted from work/input/books, climbs three folders to the test root, where
    // book.zip really exists: the refusal is therefore about leaving the archive and not about a
    // missing file. The unusable line has one space where two are needed. A name ending in ".USFM"
    // does not count as scripture, while ".usfm" and ".sfm" both do, which is why the two-folder
    // case sees two books.
    Case const cases[] = {
        {"one book altered after signing", {}, "A file inside the book failed its checksum check"},
        {"a name that climbs out of the archive",
         {{"books/32-OBA.usfm", obadiah},
          {"books/signature.txt.asc", listed(hash + "  ../../../book.zip\n")}},
         "Checksum filename escapes the book archive"},
        {"a listed file that is missing",
         {{"32-OBA.usfm", obadiah}, {"signature.txt.asc", listed(hash + "  gone.usfm\n")}},
         "No such file or directory (os error 2)"},
        {"no usable line",
         {{"32-OBA.usfm", obadiah}, {"signature.txt.asc", listed(hash + " 32-OBA.usfm\n")}},
         "The source checksum list has changed"},
        {"no scripture file",
         {{"32-OBA.USFM", obadiah}, {"readme.txt", "x"}},
         "No scripture files in the downloaded book"},
        {"books in two folders",
         {{"a/32-OBA.usfm", obadiah}, {"b/87-PHM.sfm", obadiah}},
         "The source split this book across folders. Its new archive layout is not supported "
         "yet"},
        {"two numbering files",
         {{"32-OBA.usfm", obadiah}, {"one.vrs", "# x\n"}, {"extra/two.vrs", "# y\n"}},
         "The archive contains competing verse numbering files"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        fresh_work();
        auto const archive = c.members.empty() ? ebible_archive(true) : zip_archive(c.members);
        auto converted = convert_archive(archive, ebible_entry());
        ASSERT_FALSE(converted);
        EXPECT_EQ(converted.error().render(), c.message);
        // The checks run before any output is made, so a refusal leaves no half-written module
        // behind.
        EXPECT_FALSE(fs::exists(work() / "converted"));
    }
}

// The numbering file lies at the top of the archive and the book in usfm/. After conversion it is
// found in the book's folder under a fixed name, and the module stores its whole text after the
// prefix "vrs:".
TEST_F(ConvertBook, MovesTheOneNumberingFileBesideTheBooks) {
    auto const numbering = "# custom\nOBA 1:21\n";
    auto converted = convert_archive(
        zip_archive(
            {{"numbering.vrs", numbering},
             {"usfm/32-OBA.usfm", read_bytes(fs::path(web_usfm_folder) / "32-OBAeng-web.usfm")}}),
        ebible_entry());
    ASSERT_TRUE(converted) << converted.error().render();
    EXPECT_EQ(read_bytes(work() / "input" / "usfm" / "download-numbering.vrs"), numbering);
    auto module = open_module(*converted);
    ASSERT_TRUE(module);
    EXPECT_EQ(module->metadata().versification, std::string("vrs:") + numbering);
}

// Files named out of order: the books still go in in the Bible's order, and the first verse
// is that of the first of them.
TEST_F(ConvertBook, WritesTheBooksInCanonicalOrder) {
    // The prefixes a, b and c make both the archive order and the alphabetical order 3JN, PHM,
    // OBA. Obadiah can come first only if the books are sorted by what they are.
    auto const book = [](char const* name) { return read_bytes(fs::path(web_usfm_folder) / name); };
    auto converted = convert_archive(zip_archive({{"a-3JN.usfm", book("94-3JNeng-web.usfm")},
                                                  {"b-PHM.usfm", book("87-PHMeng-web.usfm")},
                                                  {"c-OBA.usfm", book("32-OBAeng-web.usfm")}}),
                                     ebible_entry());
    ASSERT_TRUE(converted) << converted.error().render();
    auto module = open_module(*converted);
    ASSERT_TRUE(module);
    auto const first = first_module_verse(*module);
    ASSERT_TRUE(first && *first);
    EXPECT_EQ(**first, (VerseRef{"OBA", 1, 1, ""}));
}

// Both Obadiah editions of the samples: the English one compared by "language", the Hebrew
// one written right to left.
TEST_F(ConvertBook, ConvertsSefariaEditionsWithTheEntrysMetadata) {
    struct Case {
        char const* file;
        CatalogEntry entry;
        char const* first_words;
    };
    Case const cases[] = {
        {"sefaria/obadiah-en-jps1917.json",
         sefaria_entry("en", "The Holy Scriptures: A New Translation (JPS 1917)"),
         "The vision of Obadiah."},
        {"sefaria/obadiah-he-tanach-text-only.json", sefaria_entry("he", "Tanach with Text Only"),
         "\u05d7\u05d6\u05d5\u05df"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.file);
        fresh_work();
        // The converter path is empty here, so this route must not depend on an outside program.
        auto converted = convert_book(c.entry, sample(c.file), work(), "", digest, m_cancel);
        ASSERT_TRUE(converted) << converted.error().render();
        auto module = open_module(*converted);
        ASSERT_TRUE(module) << module.error().render();
        auto const& metadata = module->metadata();
        EXPECT_EQ(metadata.kind, "bible");
        // The direction comes from the catalogue entry, which is what makes the Hebrew case differ
        // from the English one.
        EXPECT_EQ(metadata.direction, c.entry.direction);
        EXPECT_EQ(metadata.short_name, "Obadiah");
        EXPECT_EQ(metadata.content_version, c.entry.version);
        // The entry's licence twice, then the edition and where Sefaria took it from.
        EXPECT_TRUE(metadata.licence.starts_with("Public Domain\nPublic Domain\nEdition: " +
                                                 c.entry.version + "\nOriginal source: http"))
            << metadata.licence;
        EXPECT_TRUE(metadata.source.starts_with("Sefaria; " + c.entry.url + "; edition "));
        auto const verses = module->read_verses("OBA", 1);
        ASSERT_TRUE(verses);
        // Obadiah has one chapter of 21 verses, in both editions.
        ASSERT_EQ(verses->size(), 21u);
        EXPECT_NE(verses->front().markup.find(c.first_words), std::string::npos)
            << verses->front().markup;
    }
}

TEST_F(ConvertBook, StopsBeforeWritingWhenCancelled) {
    // Set before the call, so the very first look at the flag already sees it. The sample is one
    // that converts when the flag is clear, which leaves cancelling as the only cause of the
    // failure.
    m_cancel = true;
    auto const entry = sefaria_entry("en", "The Holy Scriptures: A New Translation (JPS 1917)");
    auto converted = convert_book(entry, sample("sefaria/obadiah-en-jps1917.json"), work(), "",
                                  digest, m_cancel);
    ASSERT_FALSE(converted);
    EXPECT_EQ(converted.error().render(), "Download cancelled");
    EXPECT_FALSE(fs::exists(work() / "converted"));
}

TEST_F(ConvertBook, HandsCrossWireBooksToTheConverter) {
    auto const entry =
        wh2006_entry("https://127.0.0.1/ftpmirror/pub/sword/packages/rawzip/WH2006.zip");
    // The one test here that passes a real converter program. The output path follows the same
    // pattern as for the other sources.
    auto converted = convert_book(entry, sample("crosswire/WH2006.zip"), work(),
                                  TAMSEL_SWORD_PROGRAM, digest, m_cancel);
    ASSERT_TRUE(converted) << converted.error().render();
    EXPECT_EQ(*converted, work() / "converted" / "bibles" / "crosswire-wh2006.bible");
    // Licence and source are also written as JSON into the work folder. Only the beginning is
    // compared, up to the edition.
    auto const provenance = read_bytes(work() / "provenance.json");
    EXPECT_TRUE(provenance.starts_with(R"({"licence":"Public Domain","source":"CrossWire; )" +
                                       entry.url + "; edition 1.100318"))
        << provenance;
}

}  // namespace
}  // namespace tamsel::testing
