/*
 * Drives the book download commands through the fake shell against a local HTTPS server and checks
 * their answers, the progress they leave and the change events they send. The fixture registers
 * its routes, starts the server and names its addresses in an environment variable, all before a
 * test calls start(). Between calls a test can change the catalogue, its delay or its status; the
 * server's threads read these, so they sit behind a mutex or are atomic. Lists fill a cache that
 * later details and editions calls depend on, so the order of calls within a test matters. The
 * last two tests check the sources file itself.
 */
#include "app/book_downloads/book_action.h"

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "platform/files.h"
#include "tests/app/book_downloads/stand_in.h"
#include "tests/app/state/app_fixture.h"

namespace tamsel::testing {
namespace {

using json::Value;

// TAMSEL_SHARED_DATA has to be a string literal, because it is joined to "/samples" at compile
// time.
std::string sample(char const* name) {
    return *platform::read_file(fs::path(TAMSEL_SHARED_DATA "/samples") / name);
}

// The digest is filler of the right length, 64 hex digits; no test here gets as far as installing
// a library book.
Value library_module(std::string const& id, std::string const& name) {
    return {{"id", id},
            {"kind", "bible"},
            {"file", "bibles/" + id + ".bible"},
            {"sha256", std::string(64, 'b')},
            {"name", name},
            {"language", "en"},
            {"licence", "Public domain"}};
}

// The desktop program on the fake shell, its book sources pointed at one stand-in that
// serves the real sample lists.
class BookDownloads : public AppTest {
  protected:
    void SetUp() override {
        AppTest::SetUp();
        m_authority = std::make_unique<TestAuthority>(m_root);
        m_stand_in = std::make_unique<StandIn>(*m_authority);
        auto& server = m_stand_in->server();
        server.Get("/library/catalogue.json", [this](httplib::Request const&,
                                                     httplib::Response& response) {
            // Read anew for each request, so a test can turn a working list into a failing one
            // without restarting the server. A status other than 200 is sent without a catalogue
            // body.
            if (m_library_status != 200) {
                response.status = m_library_status;
                return;
            }
            // The text and the delay are copied once per request. A reply under way keeps both,
            // even when the test changes them meanwhile, and its length stays the one declared
            // below.
            std::string body = catalogue_text();
            int delay = m_slow_ms;
            response.set_content_provider(
                body.size(), "application/json",
                [body, delay](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                    // Slow lists trickle in pieces of 100 bytes.
                    std::size_t piece = delay ? 100 : body.size();
                    // The pause comes before each piece, the first included. The default catalogue
                    // is about 600 bytes long, so 40 ms a piece spreads it over roughly a quarter
                    // of a second, time enough to look at a running download.
                    if (delay)
                        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
                    // The smaller of the two keeps the last piece inside the body: at offset 600
                    // of 601 bytes, one byte is sent and not 100.
                    return sink.write(body.data() + offset, std::min(piece, body.size() - offset));
                });
        });
        // The handler keeps its own copy of the body, since it runs long after SetUp has returned.
        // The type is kept as a bare pointer, so it must be a literal or something else that
        // outlives the server.
        auto serve = [&server](char const* path, std::string body, char const* type) {
            server.Get(path, [body, type](httplib::Request const&, httplib::Response& response) {
                response.set_content(body, type);
            });
        };
        serve("/ftpmirror/pub/sword/raw/mods.d.tar.gz", sample("crosswire/mods.d.tar.gz"),
              "application/gzip");
        serve("/Scriptures/translations.csv", sample("ebible/translations-excerpt.csv"),
              "text/csv");
        serve("/api/index", sample("sefaria/index-excerpt-tanakh.json"), "application/json");
        // Two versions of which only the public domain one is expected back as an edition.
        serve("/api/texts/versions/Genesis",
              R"([{"license":"Public Domain","versionTitle":"JPS 1917","language":"en"},)"
              R"({"license":"CC-BY-ND","versionTitle":"Not free","language":"en"}])",
              "application/json");
        serve("/api/texts/versions/Exodus", "[]", "application/json");
        // The length of this body, 1234, is what the details of the library's kjv entry must
        // report; the catalogue gives no size.
        serve("/library/bibles/kjv.bible", std::string(1234, 'k'), "application/octet-stream");
        m_stand_in->start();
        auto sources =
            write_sources_file(m_root, m_stand_in->origin(), m_authority->certificate_file());
        ::setenv("TAMSEL_TEST_SOURCES", sources.c_str(), 1);
    }

    void TearDown() override {
        AppTest::TearDown();
        m_stand_in.reset();
        ::unsetenv("TAMSEL_TEST_SOURCES");
    }

    std::string catalogue_text() {
        // The test's thread may replace the catalogue while a server thread is turning it into
        // text.
        std::lock_guard lock(m_catalogue_mutex);
        return m_catalogue.dump();
    }
    void set_catalogue(Value catalogue) {
        std::lock_guard lock(m_catalogue_mutex);
        m_catalogue = std::move(catalogue);
    }

    // Gives the raw answer with its ok flag and text, which suits refusals; value_of serves the
    // tests that go on to read JSON fields.
    shell::FakeShell::PageAnswer action(std::string const& action, std::string const& id) {
        return call("book_download_action", {{"action", action}, {"id", id}});
    }

    // Starts a call and returns at once; the answer arrives through the shell's queue.
    std::shared_ptr<shell::FakeShell::PageAnswer> start_action(std::string const& action,
                                                               std::string const& id) {
        Value message = {{"kind", "invoke"},
                         {"key", m_shell.invoke_key()},
                         {"cmd", "book_download_action"},
                         {"args", {{"action", action}, {"id", id}}}};
        // The shared answer is filled in later. A caller has to keep calling m_shell.run_posted()
        // until `answered` becomes true, as the cancel test does.
        return m_shell.page_message("main", json::to_compact(message));
    }

    Value progress() { return value_of("book_download_progress"); }

    // Counts since the start of the test, so callers compare against an earlier count or a running
    // one.
    std::size_t changed_events() const {
        return std::ranges::count(m_shell.delivered_events(), std::string("book-downloads-changed"),
                                  &shell::FakeShell::DeliveredEvent::event);
    }

    std::unique_ptr<TestAuthority> m_authority;
    std::unique_ptr<StandIn> m_stand_in;
    std::mutex m_catalogue_mutex;
    // Three modules with only two different ids; the second kjv carries another name, which shows
    // which of the pair was kept.
    Value m_catalogue = {{"format_version", 1},
                         {"modules",
                          {library_module("kjv", "King James"), library_module("web", "World"),
                           library_module("kjv", "Repeated")}}};
    std::atomic<int> m_slow_ms{0};
    std::atomic<int> m_library_status{200};
};

// Compares the whole text, so the order of the keys and the null total before any download are
// part of what is checked.
TEST_F(BookDownloads, ProgressStartsIdleAndEmpty) {
    ASSERT_TRUE(start());
    EXPECT_EQ(call("book_download_progress").text,
              R"({"busy":false,"received":0,"total":null,"message":""})");
}

// Lists each of the four sources in turn within one run of the application, so every round also
// starts from the finished state of the one before.
TEST_F(BookDownloads, ListsEverySourceAndReportsTheOutcome) {
    ASSERT_TRUE(start());
    struct Case {
        std::string source;
        std::size_t entries;
        char const* first_id;
    };
    Case const cases[] = {{"Orvelle Tamsel library", 2, "kjv"},
                          {"CrossWire", 14, "crosswire-2tgreek"},
                          {"eBible.org", 18, "ebible-aai"},
                          {"Sefaria", 50, "sefaria-title-amos"}};
    std::size_t events = 0;
    for (auto const& c : cases) {
        SCOPED_TRACE(c.source);
        auto list = value_of("book_download_action", {{"action", "list"}, {"id", c.source}});
        ASSERT_TRUE(list.is_array());
        EXPECT_EQ(list.size(), c.entries);
        EXPECT_EQ(list[0]["id"], c.first_id);
        EXPECT_EQ(list[0]["source"], c.source);
        // Exactly one more event per finished list; a missing or doubled event fails at the source
        // that caused it.
        EXPECT_EQ(changed_events(), ++events);
        auto after = progress();
        EXPECT_EQ(after["busy"], false);
        EXPECT_EQ(after["message"], "Finished");
        EXPECT_GT(after["received"].get<std::uint64_t>(), 0u);
        // The total is the declared length of the reply, so after a complete download it has to
        // equal the bytes received.
        EXPECT_EQ(after["total"], after["received"]);
    }
    // The first entry of a repeated id is the one kept.
    auto list = value_of("book_download_action", {{"action", "list"}, {"id", cases[0].source}});
    EXPECT_EQ(list[0]["name"], "King James");
}

// Two sources are listed first, so that crosswire-wh2006 and sefaria-title-genesis are known
// entries. Their refusals then depend on the kind of entry, while never-listed covers ids the
// cache does not hold.
TEST_F(BookDownloads, RefusalsAndFailuresAnswerOneSentence) {
    ASSERT_TRUE(start());
    ASSERT_TRUE(action("list", "CrossWire").ok);
    ASSERT_TRUE(action("list", "Sefaria").ok);
    auto events = changed_events();
    struct Case {
        std::string action, id, text;
    };
    // The first two rows differ from valid calls only in the case of one letter: source and action
    // names must match exactly.
    Case const cases[] = {
        {"list", "sefaria", "Unknown book source"},
        {"List", "Sefaria", "Unknown book action"},
        {"editions", "never-listed", "Choose a book again"},
        {"details", "never-listed", "Choose a book again"},
        {"install", "never-listed", "Load the book list and choose a book again"},
        {"install", "sefaria-title-genesis", "Choose an edition first"},
        {"editions", "crosswire-wh2006", "Choose a Sefaria title"},
        {"details", "sefaria-title-genesis", "Choose an edition first"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.action + " " + c.id);
        auto answer = action(c.action, c.id);
        ASSERT_TRUE(answer.answered);
        EXPECT_FALSE(answer.ok);
        EXPECT_EQ(answer.text, c.text);
        auto after = progress();
        EXPECT_EQ(after["busy"], false);
        // A refusal leaves its sentence as the progress message too, and busy has to be false
        // again or the next row would be turned away.
        EXPECT_EQ(after["message"], c.text);
    }
    // Refusals send no change event, so the count is still the one taken after the two lists.
    EXPECT_EQ(changed_events(), events);
    // A missing key fails on the arguments, before any book action is chosen, and so has a
    // different form of message.
    EXPECT_EQ(call("book_download_action", {{"action", "list"}}).text,
              "invalid args `id` for command `book_download_action`: command "
              "book_download_action missing required key id");
}

// Fills the cache with a good list, then lets the same source fail in two ways: once with a
// catalogue that arrives but cannot be accepted, once with an HTTP error.
TEST_F(BookDownloads, AListThatCannotBeReadOrFetchedChangesNothing) {
    ASSERT_TRUE(start());
    ASSERT_TRUE(action("list", "Orvelle Tamsel library").ok);
    // The empty name is the only thing wrong with this module, and one such module is enough to
    // refuse the whole list.
    auto broken = library_module("new", "");
    set_catalogue({{"format_version", 1}, {"modules", {broken}}});
    auto unreadable = action("list", "Orvelle Tamsel library");
    EXPECT_EQ(unreadable.text,
              "Our library changed its book list. Please try again later: Our library listed a "
              "book without a name");
    m_library_status = 404;
    auto refused = action("list", "Orvelle Tamsel library");
    EXPECT_EQ(refused.text,
              "The source refused the download or changed its address: the server answered with "
              "HTTP status 404");
    // The cache still holds the entry of the first list.
    auto details = value_of("book_download_action", {{"action", "details"}, {"id", "kjv"}});
    // Had either failed list replaced the cache, kjv would be gone and this call would be refused.
    EXPECT_EQ(details["name"], "King James");
}

TEST_F(BookDownloads, DetailsFillTheSizeWhereTheSourceTellsIt) {
    ASSERT_TRUE(start());
    ASSERT_TRUE(action("list", "Orvelle Tamsel library").ok);
    ASSERT_TRUE(action("list", "CrossWire").ok);
    auto kjv = value_of("book_download_action", {{"action", "details"}, {"id", "kjv"}});
    // Comes from the book's own address on the server, where 1234 bytes are served.
    EXPECT_EQ(kjv["size"], 1234);
    EXPECT_EQ(kjv["size_note"], "Download size");
    // The package is not there: the entry stays as listed, and that is no failure.
    auto wh = value_of("book_download_action", {{"action", "details"}, {"id", "crosswire-wh2006"}});
    EXPECT_EQ(wh["size"], 1809385);
    EXPECT_EQ(wh["size_note"], "Installed size reported by source");

    // A new list replaces the cached entry with its newer copy.
    set_catalogue({{"format_version", 1}, {"modules", {library_module("kjv", "Newer")}}});
    ASSERT_TRUE(action("list", "Orvelle Tamsel library").ok);
    auto again = value_of("book_download_action", {{"action", "details"}, {"id", "kjv"}});
    EXPECT_EQ(again["name"], "Newer");
}

TEST_F(BookDownloads, EditionsOfASefariaTitleAreListedAndCached) {
    ASSERT_TRUE(start());
    ASSERT_TRUE(action("list", "Sefaria").ok);
    auto editions =
        value_of("book_download_action", {{"action", "editions"}, {"id", "sefaria-title-genesis"}});
    // The server offers two versions of Genesis; the one marked CC-BY-ND is left out.
    ASSERT_EQ(editions.size(), 1u);
    EXPECT_EQ(editions[0]["name"], "Genesis \u2014 JPS 1917");
    // The file name is built from title, language and version, with each space written as %20.
    EXPECT_TRUE(editions[0]["url"].get<std::string>().ends_with(
        "/download/version/Genesis%20-%20en%20-%20JPS%201917.json"));
    // Cached: details know it (its file is not served, so nothing changes).
    auto details =
        value_of("book_download_action", {{"action", "details"}, {"id", editions[0]["id"]}});
    EXPECT_EQ(details, editions[0]);
    // A title without versions is a valid answer with an empty list, not a refusal.
    auto none = action("editions", "sefaria-title-exodus");
    EXPECT_EQ(none.text, "[]");
}

// Holds one slow list open while a second action is refused, then cancels the first and checks
// that the application is ready for new work.
TEST_F(BookDownloads, OneOperationAtATimeAndCancelStopsIt) {
    ASSERT_TRUE(start());
    m_slow_ms = 40;
    auto first = start_action("list", "Orvelle Tamsel library");
    // Bounded wait for the first pieces to arrive.
    Value during;
    // At most 400 rounds of 10 ms, about four seconds. The queue is run in each round because
    // answers and other posted work only move when the test lets them.
    for (int tries = 0; tries < 400; ++tries) {
        m_shell.run_posted();
        during = progress();
        if (during["received"].get<std::uint64_t>() > 0)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(during["busy"], true);
    EXPECT_EQ(during["message"], "Contacting the source\u2026");
    // The full length is known from the first piece on, as the server declares it.
    EXPECT_EQ(during["total"], catalogue_text().size());

    auto second = action("list", "CrossWire");
    EXPECT_EQ(second.text, "Another book operation is still running");
    // The refused action must not overwrite the progress of the one still running.
    EXPECT_EQ(progress()["busy"], true);

    // Cancelling answers at once and only asks for the stop. The first action ends later with its
    // own answer, which the loop below waits for, ten seconds at most.
    EXPECT_EQ(call("cancel_book_download").text, "null");
    for (int tries = 0; tries < 1000 && !first->answered; ++tries) {
        m_shell.run_posted();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(first->answered);
    EXPECT_EQ(first->text, "Download cancelled");
    auto after = progress();
    EXPECT_EQ(after["busy"], false);
    EXPECT_EQ(after["message"], "Download cancelled");
    EXPECT_EQ(changed_events(), 0u);
    // Nothing of the cancelled list reached the cache, and the next operation runs.
    EXPECT_EQ(action("details", "kjv").text, "Choose a book again");
    // Without this the next list would trickle as well. Its success also shows that the earlier
    // cancel does not carry over to a new operation.
    m_slow_ms = 0;
    EXPECT_TRUE(action("list", "Orvelle Tamsel library").ok);
}

// An exception thrown while the progress lock is held marks the lock as poisoned. Commands that
// need the progress then answer with an error text, while cancelling still answers normally.
TEST_F(BookDownloads, APoisonedProgressLockIsAnsweredNotFatal) {
    ASSERT_TRUE(start());
    try {
        (void)m_app->downloads->progress->with_lock(
            [](auto&) -> int { throw std::runtime_error("failed inside"); });
    } catch (std::runtime_error const&) {
    }
    EXPECT_EQ(call("book_download_progress").text, "poisoned lock: another task failed inside");
    EXPECT_EQ(action("list", "CrossWire").text, "poisoned lock: another task failed inside");
    EXPECT_EQ(call("cancel_book_download").text, "null");
}

TEST(BookSources, TestSourcesMustAllBeOnLoopback) {
    // The process id keeps test runs going on at the same time out of each other's folders.
    auto folder = fs::temp_directory_path() / ("tamsel-sources-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    for (std::string address :
         {"https://127.0.0.1.evil.example", "https://localhost:5", "http://127.0.0.1:5",
          "https://127.0.0.1:5/path", "https://user@127.0.0.1", "https://127.0.0.2:5",
          "https://127.0.0.1:", "https://127.0.0.1:1234567"}) {
        SCOPED_TRACE(address);
        auto file = write_sources_file(folder, address, "/ca.pem");
        auto sources = book_downloads::BookSources::read_test_file(file);
        ASSERT_FALSE(sources);
        EXPECT_EQ(sources.error().render(),
                  "test sources may only be https addresses on 127.0.0.1, not " + address);
    }
    auto good = book_downloads::BookSources::read_test_file(
        write_sources_file(folder, "https://127.0.0.1:8443", "/ca.pem"));
    ASSERT_TRUE(good);
    // A good address is taken over unchanged, and so is the certificate path.
    EXPECT_EQ(good->sefaria, "https://127.0.0.1:8443");
    EXPECT_EQ(good->certificate_authority, fs::path("/ca.pem"));
    fs::remove_all(folder);
}

using BookSourcesSetup = AppTest;

TEST_F(BookSourcesSetup, AnUnusableTestSourcesFileStopsStartUp) {
    ::setenv("TAMSEL_TEST_SOURCES", (m_root / "missing.json").c_str(), 1);
    // The variable is set only around this call and removed before the assertions, because a
    // failed ASSERT returns at once and would leave it set for later tests.
    auto started = start();
    ::unsetenv("TAMSEL_TEST_SOURCES");
    ASSERT_FALSE(started);
    EXPECT_TRUE(
        started.error().render().starts_with("TAMSEL_TEST_SOURCES names an unusable file: "))
        << started.error().render();
}

}  // namespace
}  // namespace tamsel::testing
