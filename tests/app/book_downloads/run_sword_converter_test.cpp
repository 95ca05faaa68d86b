/*
 * Runs the step that turns a downloaded archive into one converted book, mostly with a shell
 * script in the converter's place and in the last two tests with the real program. The fixture
 * gives each test its own folder, packs the given members into a zip and passes it on with a
 * cancel flag and a time limit. Scripts record what they see as files in the work folder, and the
 * tests read these once the run has returned. Tests that loop over cases empty the work folder
 * before each one, since files left by one case would be taken for results of the next.
 */
#include "app/book_downloads/convert/run_sword_converter.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "base/digest.h"
#include "engine/library/module_db.h"
#include "tests/app/book_downloads/archive_fixtures.h"
#include "tests/skip_outside_ci.h"

namespace tamsel::testing {
namespace {

namespace fs = std::filesystem;
using namespace book_downloads;
using namespace std::chrono_literals;

// Passed on as given and expected unchanged in manifest.json. It is not computed from the zip that
// run() writes, so the archive's contents can vary freely between cases.
constexpr char const* digest = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
constexpr char const* provenance = "CrossWire; https://example.test/Test.zip; edition 1.2";
// Must agree with test_entry() in three places: the section name with source_id, the licence and
// the version. If one side changes alone, run_fake() is refused before its script starts.
constexpr char const* good_conf =
    "[Test]\nDataPath=./modules/texts/ztext/test/\nDistributionLicense=Public Domain\n"
    "Version=1.2\n";

// The fake converter's script: writes one module where the real one would.
constexpr char const* writes_one_book =
    "mkdir -p \"$4/bibles\" && printf x > \"$4/bibles/$6.bible\"\n";

// The id names the output file, here "crosswire-test.bible". The source_id is what the archive's
// section name is compared with, and it appears as "module" in the manifest.
CatalogEntry test_entry() {
    CatalogEntry entry;
    entry.id = "crosswire-test";
    entry.source = "CrossWire";
    entry.source_id = "Test";
    entry.licence = "Public Domain";
    entry.version = "1.2";
    entry.url = "https://example.test/Test.zip";
    return entry;
}

// Whether a process still runs: a zombie that only waits for its parent does not. Gives a
// killed process a moment to die.
bool is_running(pid_t pid) {
    // Up to 100 looks, 50 ms apart, so a process has about five seconds to disappear before it
    // counts as running.
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), {});
        // The process name stands in parentheses and may itself contain spaces or ')', so the
        // search runs from the end. In "12 (sleep) S 1" the last ')' is at index 9 and the state
        // letter at 11. When the process is gone the file cannot be opened, the text is empty and
        // the answer is false.
        auto const after_name = text.rfind(')');
        if (after_name == std::string::npos || after_name + 2 >= text.size())
            return false;
        char const state = text[after_name + 2];
        if (state == 'Z' || state == 'X')
            return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

// Reads up to the first thing that is not a number. A file that does not exist gives an empty
// list, so callers check the count before they use the ids.
std::vector<pid_t> read_pids(fs::path const& file) {
    std::ifstream in(file);
    std::vector<pid_t> pids;
    for (pid_t pid; in >> pid;)
        pids.push_back(pid);
    return pids;
}

class RunSwordConverter : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id and the test name keep tests that run at the same time in separate
        // folders.
        m_root = fs::temp_directory_path() /
                 ("tamsel-sword-run-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Process ids are reused, so a run that died before TearDown may have left a folder of the
        // same name. Creating the work folder afterwards also creates m_root.
        fs::remove_all(m_root);
        fs::create_directories(work());
    }
    void TearDown() override { fs::remove_all(m_root); }

    fs::path work() const { return m_root / "work"; }

    // A stand-in converter: a shell script with `body`, its arguments as the real one gets
    // them ($2 the input folder, $4 the output folder, $6 the id, $8 the provenance file).
    fs::path fake_converter(std::string const& body) {
        auto const program = m_root / "fake-converter";
        write_bytes(program, "#!/bin/sh\n" + body);
        // Without the execute permission the script could not be started, which is the failure
        // that ReportsAConverterThatCannotStart provokes on purpose.
        fs::permissions(program, fs::perms::owner_all);
        return program;
    }

    // Writes book.zip anew on every call, so each case sees only its own members.
    Result<fs::path> run(std::vector<ZipMember> const& members, fs::path const& converter,
                         CatalogEntry const& entry = test_entry(),
                         std::chrono::milliseconds limit = sword_converter_time_limit) {
        write_bytes(m_root / "book.zip", zip_archive(members));
        return run_sword_converter(entry, m_root / "book.zip", work(), converter, digest,
                                   provenance, m_cancel, limit);
    }
    // Uses an archive that matches the entry, so the outcome depends on the script, the limit and
    // m_cancel alone.
    Result<fs::path> run_fake(std::string const& body,
                              std::chrono::milliseconds limit = sword_converter_time_limit) {
        return run({{"mods.d/test.conf", good_conf}}, fake_converter(body), test_entry(), limit);
    }

    fs::path m_root;
    // Atomic because LeavesNoProcessBehind sets it from a second thread while the run blocks the
    // first. Once set it stays set until a test clears it.
    std::atomic<bool> m_cancel{false};
};

// The script would succeed every time it ran, so a refusal can only come from the checks made on
// the archive.
TEST_F(RunSwordConverter, ChecksTheArchiveAgainstTheEntryBeforeStartingTheConverter) {
    struct Case {
        char const* name;
        std::vector<ZipMember> members;
        // Adjusts this case's own copy of the entry. It is a plain function pointer, so the
        // lambdas given for it cannot capture anything.
        void (*change)(CatalogEntry&);
        std::string message;  // empty: the converter runs and the book is converted
    };
    auto const keep = [](CatalogEntry&) {};
    // The section name must match in letter case too. Spaces at the ends of a line are ignored but
    // those around '=' are not, so "DistributionLicense = Public Domain" does not count as the
    // entry's licence. One matching licence line among several is enough. An entry with an empty
    // version accepts any edition, which is why 1.3 passes there and fails in the row before it.
    Case const cases[] = {
        {"the expected configuration", {{"mods.d/test.conf", good_conf}}, keep, ""},
        {"a stray read-me beside it",
         {{"mods.d/test.conf", good_conf}, {"mods.d/README", "hello"}},
         keep,
         "CrossWire archive has changed its configuration"},
        {"a folder beside it",
         {{"mods.d/test.conf", good_conf}, {"mods.d/old/", ""}},
         keep,
         "CrossWire archive has changed its configuration"},
        {"no configuration folder",
         {{"modules/test.bin", "x"}},
         keep,
         "No such file or directory (os error 2)"},
        {"lines with spaces around them and line ends of two characters",
         {{"mods.d/test.conf",
           "  [Test]  \r\nDistributionLicense=Public Domain\t\r\nVersion=1.2\r\n"}},
         keep,
         ""},
        {"the name in other letter case",
         {{"mods.d/test.conf", "[TEST]\nDistributionLicense=Public Domain\nVersion=1.2\n"}},
         keep,
         "CrossWire returned another book"},
        {"another book whose licence also differs: the name decides first",
         {{"mods.d/other.conf", "[Other]\nDistributionLicense=GPL\n"}},
         keep,
         "CrossWire returned another book"},
        {"spaces around the licence's '='",
         {{"mods.d/test.conf", "[Test]\nDistributionLicense = Public Domain\nVersion=1.2\n"}},
         keep,
         "CrossWire changed this book's licence. Reload its list"},
        {"one of two licence lines is the entry's",
         {{"mods.d/test.conf",
           "[Test]\nDistributionLicense=GPL\nDistributionLicense=Public Domain\nVersion=1.2\n"}},
         keep,
         ""},
        {"a new edition",
         {{"mods.d/test.conf", "[Test]\nDistributionLicense=Public Domain\nVersion=1.3\n"}},
         keep,
         "CrossWire changed this book's edition. Reload its list"},
        {"an entry without an edition",
         {{"mods.d/test.conf", "[Test]\nDistributionLicense=Public Domain\nVersion=1.3\n"}},
         [](CatalogEntry& entry) { entry.version.clear(); },
         ""},
        {"a configuration that is not UTF-8 text",
         {{"mods.d/test.conf", "[Test]\nDistributionLicense=Public Domain\xff\n"}},
         keep,
         "stream did not contain valid UTF-8"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(work());
        fs::create_directories(work());
        auto entry = test_entry();
        c.change(entry);
        auto const result = run(c.members, fake_converter(writes_one_book), entry);
        if (c.message.empty()) {
            ASSERT_TRUE(result) << result.error().render();
            EXPECT_EQ(*result, work() / "converted" / "bibles" / "crosswire-test.bible");
        } else {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error().render(), c.message);
            // Neither the manifest nor the output folder may exist yet: the refusal has to come
            // before the files for the converter are written.
            EXPECT_FALSE(fs::exists(work() / "manifest.json"));
            EXPECT_FALSE(fs::exists(work() / "converted"));
        }
    }
}

// "$2" is the input folder, so "$2/.." is the work folder. The script notes where its descriptors
// 0 to 2 point, tries to read a line, and records its process id with the fifth field of its stat
// file, the process group. Two million bytes are far more than a Linux pipe holds by default, so
// an unread pipe would stop the script before it wrote its book.
TEST_F(RunSwordConverter, HandsOverCompactFilesAndAFixedCommandLineWithQuietStreams) {
    // The stand-in notes what it got, then floods its standard error, which must neither
    // block it nor leave a file behind.
    auto const result = run_fake(
        "printf '%s\\n' \"$0\" \"$@\" > \"$2/../arguments\"\n"
        "i=$(readlink /proc/$$/fd/0) o=$(readlink /proc/$$/fd/1) e=$(readlink /proc/$$/fd/2)\n"
        "printf '%s\\n' \"$i\" \"$o\" \"$e\" > \"$2/../streams\"\n"
        "read -r line; echo \"read: $line\" >> \"$2/../streams\"\n"
        "echo $$ $(cut -d' ' -f5 /proc/$$/stat) > \"$2/../group\"\n"
        "head -c 2000000 /dev/zero >&2\n" +
        std::string(writes_one_book));
    ASSERT_TRUE(result) << result.error().render();

    auto const work_text = work().string();
    // The script prints its own path and then one argument per line, so this pins the number and
    // order of the arguments as well as their values.
    EXPECT_EQ(read_bytes(work() / "arguments"),
              m_root.string() + "/fake-converter\nconvert\n" + work_text + "/input\n--out\n" +
                  work_text + "/converted\n--id\ncrosswire-test\n--provenance\n" + work_text +
                  "/provenance.json\n");
    // Compared byte for byte: no spaces, no final line break, and the keys in this order.
    EXPECT_EQ(read_bytes(work() / "manifest.json"),
              std::string(R"([{"module":"Test","sha256":")") + digest +
                  R"(","url":"https://example.test/Test.zip"}])");
    EXPECT_EQ(read_bytes(work() / "provenance.json"),
              std::string(R"({"licence":"Public Domain","source":")") + provenance + "\"}");

    std::istringstream streams(read_bytes(work() / "streams"));
    std::string input, output, error, read_line;
    std::getline(streams, input);
    std::getline(streams, output);
    std::getline(streams, error);
    std::getline(streams, read_line);
    EXPECT_EQ(input, "/dev/null");
    EXPECT_EQ(output, "/dev/null");
    EXPECT_TRUE(error.starts_with(work_text + "/")) << error;
    // Linux adds " (deleted)" to the link of an open file whose name has been removed. The errors
    // thus go to a file in the work folder that needs no cleaning up, and the listing at the end
    // of this test must not contain it.
    EXPECT_TRUE(error.ends_with("(deleted)")) << error;
    // Reading from /dev/null ends at once, so the line is empty and the script does not wait for
    // input.
    EXPECT_EQ(read_line, "read: ");

    auto const group = read_pids(work() / "group");
    ASSERT_EQ(group.size(), 2u);
    EXPECT_EQ(group[0], group[1]) << "the converter leads a group of its own";
    // With a group apart from the test's own, a signal sent to the converter's whole group does
    // not reach the process that started it.
    EXPECT_NE(group[1], ::getpgrp());

    std::vector<std::string> left;
    for (auto const& entry : fs::directory_iterator(work()))
        left.push_back(entry.path().filename().string());
    // A directory iterator gives its entries in no fixed order. Three of the expected names,
    // "arguments", "group" and "streams", come from the script itself.
    std::ranges::sort(left);
    EXPECT_EQ(left, (std::vector<std::string>{"arguments", "converted", "group", "input",
                                              "manifest.json", "provenance.json", "streams"}));
}

TEST_F(RunSwordConverter, JudgesTheExitCodeBeforeTheFilesWritten) {
    struct Case {
        char const* name;
        std::string body;
        std::string message;
    };
    std::string const not_converted =
        "CrossWire could not convert this book; its format may not be supported";
    // The first two scripts write a proper book before they fail, so their message shows that the
    // exit status outweighs the files. A stray file counts even in another subfolder. An output
    // folder without files and an output folder that was never created give different messages:
    // the second is the system's own error.
    Case const cases[] = {
        {"exits 1 after writing its book", std::string(writes_one_book) + "exit 1\n",
         not_converted},
        {"is killed by a signal", std::string(writes_one_book) + "kill -KILL $$\n", not_converted},
        {"writes a stray file beside the book",
         std::string(writes_one_book) + "mkdir -p \"$4/x\" && printf y > \"$4/x/part.tmp\"\n",
         "Converter did not produce one book"},
        {"writes only an empty folder", "mkdir -p \"$4/bibles\"\n",
         "Converter did not produce one book"},
        {"writes nothing", "exit 0\n", "No such file or directory (os error 2)"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(work());
        fs::create_directories(work());
        auto const result = run_fake(c.body);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().render(), c.message);
    }
}

// The stand-in writes the ids of itself and of a grandchild it leaves running; none may
// outlive the run, however it ends.
TEST_F(RunSwordConverter, LeavesNoProcessBehind) {
    struct Case {
        char const* name;
        std::string body;
        std::chrono::milliseconds limit;
        bool cancel;
        std::string message;  // empty: success
    };
    // "$!" is the id of the process just put in the background. Its sleep of 300 seconds is far
    // longer than is_running() waits, so it cannot pass the check by ending on its own.
    std::string const leaves_grandchild = "sleep 300 & echo $$ $! > \"$2/../pids\"\n";
    std::string const stopped = "Book conversion cancelled or took too long";
    // The limit of 300 ms ends a script that would sleep for 300 seconds, while 20 s leaves ample
    // room for one that sleeps for 0.2. Running out of time and being cancelled give the same
    // message.
    Case const cases[] = {
        {"succeeds with a grandchild still running", leaves_grandchild + writes_one_book,
         sword_converter_time_limit, false, ""},
        {"fails with a grandchild still running", leaves_grandchild + "exit 3\n",
         sword_converter_time_limit, false,
         "CrossWire could not convert this book; its format may not be supported"},
        {"outlives the limit", leaves_grandchild + "sleep 300\n", 300ms, false, stopped},
        {"is cancelled", leaves_grandchild + "sleep 300\n", sword_converter_time_limit, true,
         stopped},
        {"finishes within the limit", leaves_grandchild + "sleep 0.2\n" + writes_one_book, 20s,
         false, ""},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(work());
        fs::create_directories(work());
        // The cancelled case leaves the flag set, and without this reset the case after it would
        // be cancelled as well.
        m_cancel = false;
        std::jthread canceller;
        if (c.cancel) {
            // Waits for the pids file, so that the cancellation meets a converter that is already
            // running. If the run returns without that file, the stop request ends the loop, which
            // would otherwise never finish.
            canceller = std::jthread([this](std::stop_token stop) {
                while (!stop.stop_requested() && !fs::exists(work() / "pids"))
                    std::this_thread::sleep_for(10ms);
                m_cancel = true;
            });
        }
        auto const result = run_fake(c.body, c.limit);
        // Assigning an empty jthread asks the old one to stop and joins it. After this line no
        // other thread can set m_cancel, so the reset for the next case cannot be overwritten.
        canceller = {};
        if (c.message.empty()) {
            ASSERT_TRUE(result) << result.error().render();
        } else {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error().render(), c.message);
        }
        auto const pids = read_pids(work() / "pids");
        // Both ids must have been recorded; with an empty list the loop below would pass without
        // checking anything.
        ASSERT_EQ(pids.size(), 2u);
        for (pid_t pid : pids)
            EXPECT_FALSE(is_running(pid)) << pid;
    }
}

TEST_F(RunSwordConverter, ReportsAConverterThatCannotStart) {
    // Lies outside the work folder, so it survives the clean-up before each case. The file exists
    // but has no execute permission, which gives a different system error from a path that does
    // not exist.
    auto const not_executable = m_root / "not-executable";
    write_bytes(not_executable, "#!/bin/sh\n");
    struct Case {
        fs::path program;
        std::string message;
    };
    Case const cases[] = {
        {m_root / "missing",
         "The packaged CrossWire converter could not start: No such file or directory (os "
         "error 2)"},
        {not_executable,
         "The packaged CrossWire converter could not start: Permission denied (os error 13)"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.program.string());
        fs::remove_all(work());
        fs::create_directories(work());
        // The archive matches the entry, so the run gets past those checks and fails only when it
        // starts the program.
        auto const result = run({{"mods.d/test.conf", good_conf}}, c.program);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().render(), c.message);
    }
}

// CrossWire's own packages, converted by the converter that ships with the program.
TEST_F(RunSwordConverter, ConvertsCrossWirePackagesWithTheRealConverter) {
    struct Case {
        char const* package;
        char const* source_id;
        char const* licence;
        char const* version;
        char const* module;  // below "converted"
        char const* title;
    };
    // One package for each of three kinds of module. The kind decides both the folder and the file
    // extension, as in "devotionals/" with ".devotional".
    Case const cases[] = {
        {"WH2006", "WH2006", "Public Domain", "1.100318", "bibles/crosswire-wh2006.bible",
         "Westcott-Hort Greek NT"},
        {"MCheyne", "MCheyne", "none", "1.1", "devotionals/crosswire-mcheyne.devotional",
         "M'Cheyne's Bible Reading Calendar"},
        {"DidacheEnglish", "DidacheEnglish", "Unrestricted", "1.090125",
         "books/crosswire-didacheenglish.book", "The Teaching Of The Twelve Apostles"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.package);
        fs::remove_all(work());
        fs::create_directories(work());
        auto const package =
            fs::path(TAMSEL_SHARED_DATA) / "samples/crosswire" / (std::string(c.package) + ".zip");
        CatalogEntry entry;
        entry.id = "crosswire-" + std::string(c.source_id);
        // Source ids keep their capitals but the expected file names have none, so "WH2006"
        // becomes "crosswire-wh2006".
        std::ranges::transform(entry.id, entry.id.begin(), ::tolower);
        entry.source = "CrossWire";
        entry.source_id = c.source_id;
        entry.licence = c.licence;
        entry.version = c.version;
        entry.url = "https://example.test/" + std::string(c.package) + ".zip";
        // Here the checksum is the package's real one, not the fixture's fixed digest.
        auto const checksum = sha256_hex(read_bytes(package));
        // Bypasses run(), which would pack a new zip from members; this archive already exists as
        // a file. The time limit is left at its default.
        auto const result = run_sword_converter(entry, package, work(), TAMSEL_SWORD_PROGRAM,
                                                checksum, provenance, m_cancel);
        ASSERT_TRUE(result) << result.error().render();
        EXPECT_EQ(*result, work() / "converted" / c.module);

        auto module = open_module(*result);
        ASSERT_TRUE(module) << module.error().render();
        auto const& metadata = module->metadata();
        EXPECT_EQ(metadata.id, entry.id);
        EXPECT_EQ(metadata.title, c.title);
        // The provenance text must come through the converter unchanged and into the finished
        // module.
        EXPECT_EQ(metadata.source, provenance);
        // The licence is the first line of a longer text, so only the beginning is compared,
        // including the line break that ends it.
        EXPECT_TRUE(metadata.licence.starts_with(std::string(c.licence) + "\n"))
            << metadata.licence;
    }
}

// Debian's King James Version, a compressed Bible, packed as CrossWire packs its modules.
TEST_F(RunSwordConverter, ConvertsDebiansKjvPackageWithTheRealConverter) {
    fs::path const library = "/usr/share/sword";
    auto const data = library / "modules/texts/ztext/engKJV2006eb";
    if (!fs::exists(library / "mods.d/engKJV2006eb.conf"))
        SKIP_OUTSIDE_CI("the Debian module package sword-text-kjv is not installed");
    std::vector<ZipMember> members{
        {"mods.d/engkjv2006eb.conf", read_bytes(library / "mods.d/engKJV2006eb.conf")}};
    // Paths are taken relative to the library folder, so the members are named
    // "modules/texts/ztext/engKJV2006eb/..." and not by their absolute paths.
    for (auto const& file : fs::directory_iterator(data))
        members.push_back({fs::relative(file.path(), library).generic_string(),
                           read_bytes(file.path()), std::nullopt, true});
    auto entry = test_entry();
    entry.id = "crosswire-engkjv2006eb";
    entry.source_id = "engKJV2006eb";
    // Must equal the edition in the installed configuration, or the run is refused as a changed
    // edition. The licence stays the "Public Domain" of test_entry() and has to match in the same
    // way.
    entry.version = "14.3";
    auto const result = run(members, TAMSEL_SWORD_PROGRAM, entry);
    ASSERT_TRUE(result) << result.error().render();
    EXPECT_EQ(*result, work() / "converted/bibles/crosswire-engkjv2006eb.bible");
    auto module = open_module(*result);
    ASSERT_TRUE(module) << module.error().render();
    auto const verses = module->read_verses("JHN", 3, 16);
    ASSERT_TRUE(verses) << verses.error().render();
    ASSERT_EQ(verses->size(), 1u);
    // Looks for the end of a tagged word group instead of plain text, so the test fails if the
    // conversion keeps the verse but loses its word markup.
    EXPECT_NE(verses->front().markup.find(">only begotten</w>"), std::string::npos)
        << verses->front().markup;
}

}  // namespace
}  // namespace tamsel::testing
