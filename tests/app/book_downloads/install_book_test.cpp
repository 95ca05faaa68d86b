/*
 * Drives install_book from end to end against a local HTTPS server: checksum list, download,
 * conversion where the source needs it, and the final module. Each test puts files on the server,
 * builds a catalogue entry whose addresses point there, and calls install(). The tests then
 * compare the reply or the error text with what is left in the downloads and modules folders. The
 * server's threads and the test share the file map and the request log under one mutex.
 */
#include "app/book_downloads/install_book.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "app/book_downloads/book_action.h"
#include "base/digest.h"
#include "engine/library/module_db.h"
#include "tests/app/book_downloads/archive_fixtures.h"
#include "tests/app/book_downloads/book_fixtures.h"
#include "tests/app/book_downloads/stand_in.h"
#include "tests/skip_outside_ci.h"

namespace tamsel::testing {
namespace {

namespace fs = std::filesystem;
using namespace book_downloads;
using namespace std::chrono_literals;

std::string sample(char const* name) {
    return read_bytes(fs::path(TAMSEL_SHARED_DATA "/samples") / name);
}

// Lists files and folders at every depth as relative paths, sorted because directory iteration has
// no fixed order. A folder that does not exist gives an empty list, so a check for "nothing left"
// holds whether or not the folder was ever made.
std::vector<std::string> names_in(fs::path const& folder) {
    std::vector<std::string> names;
    if (!fs::exists(folder))
        return names;
    for (auto const& entry : fs::recursive_directory_iterator(folder))
        names.push_back(fs::relative(entry.path(), folder).string());
    std::ranges::sort(names);
    return names;
}

// One stand-in source per test serving what the test puts in `m_files`, and a download state
// whose converter is the real one.
class InstallBook : public ::testing::Test {
  protected:
    void SetUp() override {
        m_root = fs::temp_directory_path() /
                 ("tamsel-install-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_root);
        fs::create_directories(m_root);
        m_authority = std::make_unique<TestAuthority>(m_root);
        m_stand_in = std::make_unique<StandIn>(*m_authority);
        // Answers each path from the map, or with 404. The request is logged before the lookup, so
        // requests_for() also counts those that found nothing.
        m_stand_in->server().Get(R"(/.*)", [this](httplib::Request const& request,
                                                  httplib::Response& response) {
            std::string body;
            {
                // The handler runs on a server thread, so the map and the log need the lock. The
                // body is copied out, which lets the lock go before the sending starts, and that
                // may take seconds for the slow file.
                std::lock_guard lock(m_mutex);
                m_requested.push_back(request.path);
                auto found = m_files.find(request.path);
                if (found == m_files.end()) {
                    response.status = 404;
                    return;
                }
                body = found->second;
            }
            bool const slow = request.path == m_slow_path;
            // The provider is called again until the whole body has been sent. A normal file goes
            // out in one piece; the slow one in pieces of 4096 bytes with 20 ms before each, which
            // leaves time to cancel. The minimum keeps the last piece from reading past the end.
            response.set_content_provider(
                body.size(), "application/octet-stream",
                [body, slow](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                    if (slow)
                        std::this_thread::sleep_for(20ms);
                    auto const piece = slow ? std::size_t{4096} : body.size();
                    return sink.write(body.data() + offset, std::min(piece, body.size() - offset));
                });
        });
        m_stand_in->start();
        m_sources = BookSources{.library = origin(),
                                .crosswire = origin(),
                                .ebible = origin(),
                                .sefaria = origin(),
                                .certificate_authority = m_authority->certificate_file()};
        use_converter(TAMSEL_SWORD_PROGRAM);
    }
    // The handler uses this fixture, and the mutex and the maps are declared after the server, so
    // they would be destroyed before it. Dropping the server here makes sure it is gone while they
    // still exist.
    void TearDown() override {
        m_stand_in.reset();
        fs::remove_all(m_root);
    }

    std::string origin() const { return m_stand_in->origin(); }
    fs::path downloads_folder() const { return m_root / "downloads"; }
    fs::path modules_folder() const { return m_root / "modules"; }

    // Builds a new Downloads object, so the cancel flag and the progress start afresh as well.
    // Call it before install(), not during one.
    void use_converter(fs::path const& converter) {
        m_downloads = std::make_unique<Downloads>(modules_folder(), converter, m_sources);
    }
    void serve(std::string const& path, std::string body) {
        std::lock_guard lock(m_mutex);
        m_files[path] = std::move(body);
    }
    std::size_t requests_for(std::string const& path) {
        std::lock_guard lock(m_mutex);
        return std::ranges::count(m_requested, path);
    }

    // Clears the cancel flag before it starts, so a cancelled run does not stop the next one. A
    // test that cancels from another thread calls install_book itself. The downloads folder is
    // passed as a function, which lets the installer report a failure to find it.
    Result<json::Ordered> install(CatalogEntry const& entry) {
        auto client = BookClient::create(m_sources);
        if (!client)
            return failure(client.error());
        m_downloads->cancel->store(false);
        return install_book(*m_downloads, *client, entry,
                            [this]() -> Result<fs::path> { return downloads_folder(); });
    }

    // A book of our own library, served with a checksum list that names it.
    CatalogEntry library_entry(std::string const& module_bytes) {
        // Puts both the book and its checksum list on the server and returns an entry that agrees
        // with them, so install() succeeds if the bytes are a good module. A test that wants a
        // fault changes the entry or serves another list after this call.
        serve("/library/bibles/kjv.bible", module_bytes);
        CatalogEntry entry;
        entry.id = "kjv";
        entry.name = "King James Version";
        entry.kind = "bible";
        entry.source = "Orvelle Tamsel library";
        entry.url = origin() + "/library/bibles/kjv.bible";
        entry.checksum = sha256_hex(module_bytes);
        entry.source_id = "kjv";
        entry.checksums_url = origin() + "/library/SHA256SUMS.txt";
        entry.file = "bibles/kjv.bible";
        // The list gives the digest in upper case and the entry in lower case, so installing works
        // only if the comparison ignores case. The list also has carriage returns and another book
        // on its first line.
        std::string upper = *entry.checksum;
        std::ranges::transform(upper, upper.begin(), ::toupper);
        serve("/library/SHA256SUMS.txt",
              std::string(64, '0') + "  bibles/web.bible\r\n" + upper + "  bibles/kjv.bible\r\n");
        return entry;
    }

    CatalogEntry crosswire_entry() {
        serve("/ftpmirror/pub/sword/packages/rawzip/WH2006.zip", sample("crosswire/WH2006.zip"));
        return wh2006_entry(origin() + "/ftpmirror/pub/sword/packages/rawzip/WH2006.zip");
    }

    // Made in a folder of its own under the root, so it does not show up among the downloads or
    // the installed modules.
    std::string library_bible() { return read_bytes(write_library_bible(m_root / "made", "kjv")); }

    fs::path m_root;
    std::unique_ptr<TestAuthority> m_authority;
    std::unique_ptr<StandIn> m_stand_in;
    BookSources m_sources;
    std::unique_ptr<Downloads> m_downloads;
    std::mutex m_mutex;
    std::map<std::string, std::string> m_files;
    std::vector<std::string> m_requested;
    // Set it before the first request: the handler reads it without taking the lock.
    std::string m_slow_path;
};

TEST_F(InstallBook, InstallsALibraryBookAndKeepsTheDownload) {
    auto const entry = library_entry(library_bible());
    auto reply = install(entry);
    ASSERT_TRUE(reply) << reply.error().render();
    auto const installed = modules_folder() / "bibles" / "kjv.bible";
    // The module's own book order puts Ruth first.
    EXPECT_EQ(json::to_compact(*reply),
              R"({"path":")" + installed.string() +
                  R"(","id":"kjv","reference":{"book":"RUT","chapter":1,"verse":1,"part":""}})");
    auto module = open_module(installed);
    ASSERT_TRUE(module);
    // The line break in front shows that the download line is added below the source text of the
    // module and does not replace it.
    EXPECT_NE(module->metadata().source.find("\nOrvelle Tamsel library; " + entry.url),
              std::string::npos);

    // Only the kept book is left, named by the id and a fresh UUID.
    auto const kept = names_in(downloads_folder());
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_TRUE(kept[0].starts_with("kjv-") && kept[0].ends_with(".bible")) << kept[0];
    // A UUID is written with 32 digits and 4 hyphens, 36 characters, so the name has 4 + 36 + 6 =
    // 46.
    EXPECT_EQ(kept[0].size(), std::string("kjv-").size() + 36 + std::string(".bible").size());
    // The kept file is exactly what was served. The source line was added to the installed copy
    // only.
    EXPECT_EQ(read_bytes(downloads_folder() / kept[0]), m_files["/library/bibles/kjv.bible"]);
    // No temporary file may remain beside the installed module either.
    EXPECT_EQ(names_in(modules_folder()), (std::vector<std::string>{"bibles", "bibles/kjv.bible"}));
}

TEST_F(InstallBook, ASecondInstallFailsWithoutTouchingTheFirst) {
    auto const entry = library_entry(library_bible());
    ASSERT_TRUE(install(entry));
    auto const installed = modules_folder() / "bibles" / "kjv.bible";
    auto const before = read_bytes(installed);
    // The book is downloaded in full again, and only the last step, putting it in place, fails
    // because the name is taken.
    auto again = install(entry);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().render(),
              "Cannot install this book (it may already be installed): File exists (os error 17)");
    EXPECT_EQ(read_bytes(installed), before);
    EXPECT_EQ(names_in(modules_folder()), (std::vector<std::string>{"bibles", "bibles/kjv.bible"}));
    // The second download is kept under a name of its own.
    EXPECT_EQ(names_in(downloads_folder()).size(), 2u);
}

TEST_F(InstallBook, ChecksTheChecksumListBeforeDownloading) {
    auto const bible = library_bible();
    auto const checksum = sha256_hex(bible);
    struct Case {
        char const* name;
        std::optional<std::string> list;  // nothing: no list entry checksum
        std::string message;
    };
    // The digest is 64 characters long, so dropping the first leaves 63. The list with only other
    // books includes "kjv.bible" without its folder: names must match in full. In the last case
    // the list on the server is good, and what is missing is the checksum in the entry.
    Case const cases[] = {
        {"a 63-digit checksum", checksum.substr(1) + "  bibles/kjv.bible\n",
         "The source checksum list is malformed"},
        {"only other books", checksum + "  bibles/web.bible\n" + checksum + "  kjv.bible\n",
         "The source checksum list does not name this book"},
        {"another checksum", std::string(64, 'e') + "  bibles/kjv.bible\n",
         "The source checksum list and book list disagree. Nothing was downloaded"},
        {"bytes that are not text", "\xff\xfe  bibles/kjv.bible\n",
         "The source checksum list is not readable text: stream did not contain valid UTF-8"},
        {"no checksum in the book list", std::nullopt,
         "The book list did not supply a checksum for this book"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Serves a good list anew for each case, so the replacement has to come after it.
        auto entry = library_entry(bible);
        if (c.list)
            serve("/library/SHA256SUMS.txt", *c.list);
        else
            entry.checksum.reset();
        auto reply = install(entry);
        ASSERT_FALSE(reply);
        EXPECT_EQ(reply.error().render(), c.message);
    }
    // Counted over all the cases together: none of them got as far as asking for the book itself.
    EXPECT_EQ(requests_for("/library/bibles/kjv.bible"), 0u);
    EXPECT_EQ(names_in(downloads_folder()), std::vector<std::string>{});
}

TEST_F(InstallBook, LeavesNothingBehindWhenTheBookIsRefused) {
    auto bible = library_bible();
    auto const hostile_file = m_root / "hostile.bible";
    write_bytes(hostile_file, bible);
    // The trigger would empty the verses as soon as the module table is updated. The file is still
    // a working module, so it has to be refused for what it contains.
    run_sql(hostile_file,
            "CREATE TRIGGER stamp_hook AFTER UPDATE ON module BEGIN DELETE FROM "
            "verses; END;");
    struct Case {
        char const* name;
        std::string served;
        std::optional<std::string> checksum;  // of the book list; the served bytes' by default
        std::string message;
        std::size_t kept;
    };
    // A file with the wrong digest is deleted. One with the right digest is kept in the downloads
    // folder even though its content is refused, hence the counts 0 and 1.
    Case const cases[] = {
        {"bytes that differ from the list's checksum", bible, std::string(64, 'a'),
         "The book checksum did not match. Nothing was installed", 0},
        {"a trigger inside the file", read_bytes(hostile_file), std::nullopt,
         "The downloaded book holds more than a module (the trigger stamp_hook). Nothing was "
         "installed",
         1},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Emptied so that the count below belongs to this case alone.
        fs::remove_all(downloads_folder());
        auto entry = library_entry(c.served);
        // The wrong checksum goes into the entry and the list alike. If only one had it, the
        // install would stop earlier, because the two disagree, and the downloaded bytes would
        // never be compared. The hostile file is listed with its true digest, so it passes this
        // step.
        if (c.checksum) {
            entry.checksum = c.checksum;
            serve("/library/SHA256SUMS.txt", *c.checksum + "  bibles/kjv.bible\n");
        }
        auto reply = install(entry);
        ASSERT_FALSE(reply);
        EXPECT_EQ(reply.error().render(), c.message);
        EXPECT_EQ(names_in(downloads_folder()).size(), c.kept);
        EXPECT_EQ(names_in(modules_folder()), std::vector<std::string>{});
    }
}

TEST_F(InstallBook, InstallsCrossWireBooksThroughTheConverter) {
    auto reply = install(crosswire_entry());
    ASSERT_TRUE(reply) << reply.error().render();
    EXPECT_EQ((*reply)["path"], (modules_folder() / "bibles" / "crosswire-wh2006.bible").string());
    EXPECT_EQ(json::to_compact((*reply)["reference"]),
              R"({"book":"MAT","chapter":1,"verse":1,"part":""})");
    auto const kept = names_in(downloads_folder());
    ASSERT_EQ(kept.size(), 1u);
    // What is kept is the original archive, not the converted module.
    EXPECT_TRUE(kept[0].starts_with("crosswire-wh2006-") && kept[0].ends_with(".zip"));
}

TEST_F(InstallBook, AFailedConversionInstallsNothing) {
    auto const converter = m_root / "fails";
    // A converter that writes a plausible output file and then exits with 1. The file must not be
    // installed: the exit status decides, not the presence of output. The script takes the output
    // folder from its fourth argument and the name from its sixth.
    write_bytes(converter,
                "#!/bin/sh\nmkdir -p \"$4/bibles\" && printf x > \"$4/bibles/$6.bible\"\nexit 1\n");
    // Without the right to execute, the script could not be started, and the test would not reach
    // the case of a program that runs and fails.
    fs::permissions(converter, fs::perms::owner_all);
    use_converter(converter);
    auto reply = install(crosswire_entry());
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().render(),
              "CrossWire could not convert this book; its format may not be supported");
    EXPECT_EQ(names_in(modules_folder()), std::vector<std::string>{});
    auto const kept = names_in(downloads_folder());
    ASSERT_EQ(kept.size(), 1u);  // the work folder is gone, the download stays
    EXPECT_TRUE(kept[0].ends_with(".zip"));
}

TEST_F(InstallBook, InstallsEBibleAndSefariaBooks) {
    if (!fs::exists(fs::path(web_usfm_folder)))
        SKIP_OUTSIDE_CI("the Debian package bibledit-data is not installed");
    serve("/Scriptures/engweb_usfm.zip", ebible_archive());
    auto const ebible = web_ebible_entry(origin() + "/Scriptures/engweb_usfm.zip");

    // A Bible book needs no links, but an edition that names them keeps them beside it.
    serve("/download/version/obadiah.json", sample("sefaria/obadiah-en-jps1917.json"));
    // One link between two verses, served as JSON at the address that the entry gives below.
    serve("/api/links/Obadiah", R"([{"anchorRef":"Obadiah 1:1","ref":"Jeremiah 49:14"}])");
    auto sefaria = obadiah_entry("en", "The Holy Scriptures: A New Translation (JPS 1917)",
                                 origin() + "/download/version/obadiah.json");
    sefaria.links_url = origin() + "/api/links/Obadiah";

    for (auto const& entry : {ebible, sefaria}) {
        SCOPED_TRACE(entry.id);
        auto reply = install(entry);
        ASSERT_TRUE(reply) << reply.error().render();
        EXPECT_EQ((*reply)["path"], (modules_folder() / "bibles" / (entry.id + ".bible")).string());
        EXPECT_EQ(json::to_compact((*reply)["reference"]),
                  R"({"book":"OBA","chapter":1,"verse":1,"part":""})");
    }
    auto const kept = names_in(downloads_folder());
    // Two books but three files, as the links are kept as well. The names are sorted, so "ebible"
    // precedes "sefaria", and for the same stem ".json" precedes ".links.json".
    ASSERT_EQ(kept.size(), 3u);
    EXPECT_TRUE(kept[0].starts_with("ebible-engweb-") && kept[0].ends_with(".zip"));
    EXPECT_TRUE(kept[1].ends_with(".json") && !kept[1].ends_with(".links.json"));
    // Cutting four characters removes "json" and leaves the dot. Both names share the same UUID,
    // so the links can be matched to their edition.
    EXPECT_EQ(kept[2], kept[1].substr(0, kept[1].size() - 4) + "links.json");
    auto module = open_module(modules_folder() / "bibles" / "sefaria-obadiah-en.bible");
    ASSERT_TRUE(module);
    // The address of the links is recorded in the module beside that of the book.
    EXPECT_NE(module->metadata().source.find("; verse links: " + *sefaria.links_url),
              std::string::npos);
}

TEST_F(InstallBook, ACancelledDownloadLeavesNoFile) {
    // At 4096 bytes a piece this takes 489 pieces, and with 20 ms before each nearly ten seconds,
    // far longer than the canceller needs to see the first bytes.
    std::string big(2'000'000, 'z');
    m_slow_path = "/big.zip";
    serve(m_slow_path, big);
    auto entry = crosswire_entry();
    entry.url = origin() + m_slow_path;
    // Waits until some bytes have arrived, so that the flag stops a download already under way. It
    // gives up after 500 rounds of 10 ms, about five seconds, and cancels anyway, so the test
    // cannot hang on it. The thread is joined when the test function ends, while the fixture is
    // still whole.
    std::jthread canceller([this] {
        for (int attempt = 0; attempt < 500; ++attempt) {
            auto const received = *m_downloads->progress->with_lock(
                [](DownloadProgress& progress) { return progress.received; });
            if (received > 0)
                break;
            std::this_thread::sleep_for(10ms);
        }
        m_downloads->cancel->store(true);
    });
    auto client = BookClient::create(m_sources);
    ASSERT_TRUE(client);
    // Called directly and not through install(), which would write to the same flag that the
    // canceller sets.
    auto reply = install_book(*m_downloads, *client, entry,
                              [this]() -> Result<fs::path> { return downloads_folder(); });
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().render(), "Download cancelled");
    // The partly written file has to be removed, unlike a complete download, which is kept.
    EXPECT_EQ(names_in(downloads_folder()), std::vector<std::string>{});
    EXPECT_EQ(names_in(modules_folder()), std::vector<std::string>{});
}

TEST_F(InstallBook, ReportsADownloadsFolderThatCannotBeMade) {
    // An ordinary file where a parent folder is needed: nothing can be created below it, whatever
    // rights the user running the test has. The system's reason is error 20 on Linux, and the
    // message passes it on after the advice to choose another folder.
    write_bytes(m_root / "file", "x");
    auto client = BookClient::create(m_sources);
    ASSERT_TRUE(client);
    auto reply =
        install_book(*m_downloads, *client, crosswire_entry(),
                     [this]() -> Result<fs::path> { return m_root / "file" / "downloads"; });
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().render(),
              "Cannot write to the downloads folder. Choose another folder in Preferences: Not a "
              "directory (os error 20)");
}

}  // namespace
}  // namespace tamsel::testing
