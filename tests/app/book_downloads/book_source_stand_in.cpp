// A stand-in for the four book sources on loopback, for the end-to-end tests and the
// benchmarks: it makes its own certificate authority, serves the real sample lists (and
// /big/<n>, n pattern bytes), writes "sources.json" for TAMSEL_TEST_SOURCES into the given
// folder, prints "ready <origin>" and serves until its standard input closes.
//
// It serves one installable book of each source as well: the library's World English Bible
// (a small module made at start, also written to "<folder>/web.bible", with a checksum list
// that names no other book; the King James Version it lists cannot be installed), CrossWire's
// WH2006, MCheyne and DidacheEnglish packages of the samples, one eBible archive (three books of
// bibledit-data's World English Bible, for every translation) and Sefaria's two Obadiah editions of
// the samples.
//
//   book_source_stand_in <folder> [--trickle-ms N] [--slow-books-ms N]
//
// With --trickle-ms every list is sent in twenty pieces, N milliseconds apart, so that a
// test can watch the progress move and cancel in between; --slow-books-ms does the same for
// the book files.
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>

#include "base/digest.h"
#include "platform/files.h"
#include "tests/app/book_downloads/archive_fixtures.h"
#include "tests/app/book_downloads/book_fixtures.h"
#include "tests/app/book_downloads/stand_in.h"

namespace {

using namespace tamsel::testing;

std::string sample(char const* name) {
    auto bytes =
        tamsel::platform::read_file(std::filesystem::path(TAMSEL_SHARED_DATA "/samples") / name);
    if (!bytes) {
        std::fprintf(stderr, "stand-in: %s\n", bytes.error().render().c_str());
        std::exit(1);
    }
    return *bytes;
}

std::string library_catalogue(std::string const& web) {
    return R"({"format_version":1,"converter_revision":"e2e","modules":[)"
           R"({"id":"kjv","kind":"bible","file":"bibles/kjv.bible",)"
           R"("sha256":"0000000000000000000000000000000000000000000000000000000000000000",)"
           R"("name":"King James Version","language":"en","licence":"Public domain","bytes":1234},)"
           R"({"id":"web","kind":"bible","file":"bibles/web.bible","sha256":")" +
           tamsel::sha256_hex(web) +
           R"(","name":"World English Bible","language":"en","licence_label":"Public domain"}]})";
}

// Sends `body`, in twenty pieces `trickle_ms` apart when that is not zero.
void send(httplib::Response& response, std::string body, int trickle_ms) {
    std::size_t const size = body.size();
    std::size_t const piece = trickle_ms ? std::max<std::size_t>(1, size / 20) : size;
    response.set_content_provider(
        size, "application/octet-stream",
        [body = std::move(body), piece, trickle_ms](std::size_t offset, std::size_t,
                                                    httplib::DataSink& sink) {
            if (trickle_ms)
                std::this_thread::sleep_for(std::chrono::milliseconds(trickle_ms));
            return sink.write(body.data() + offset, std::min(piece, body.size() - offset));
        });
}

void serve_list(httplib::Server& server, char const* path, std::string body, int trickle_ms) {
    server.Get(path, [body, trickle_ms](httplib::Request const&, httplib::Response& response) {
        send(response, body, trickle_ms);
    });
}

// The installable books, their checksum list and Sefaria's edition list.
void serve_books(httplib::Server& server, std::filesystem::path const& folder, std::string web,
                 int trickle_ms) {
    tamsel::testing::write_bytes(folder / "web.bible", web);
    serve_list(server, "/library/SHA256SUMS.txt", tamsel::sha256_hex(web) + "  bibles/web.bible\n",
               0);
    serve_list(server, "/library/bibles/web.bible", std::move(web), trickle_ms);
    for (std::string name : {"WH2006", "MCheyne", "DidacheEnglish"}) {
        auto const path = "/ftpmirror/pub/sword/packages/rawzip/" + name + ".zip";
        serve_list(server, path.c_str(), sample(("crosswire/" + name + ".zip").c_str()),
                   trickle_ms);
    }
    std::string ebible = tamsel::testing::ebible_archive();
    server.Get(R"(/Scriptures/[A-Za-z0-9-]+_usfm\.zip)",
               [ebible, trickle_ms](httplib::Request const&, httplib::Response& response) {
                   send(response, ebible, trickle_ms);
               });
    serve_list(
        server, "/api/texts/versions/Obadiah",
        R"j([{"license":"Public Domain","language":"en",)j"
        R"j("versionTitle":"The Holy Scriptures: A New Translation (JPS 1917)"},)j"
        R"j({"license":"Public Domain","language":"he","versionTitle":"Tanach with Text Only"}])j",
        0);
    std::string english = sample("sefaria/obadiah-en-jps1917.json");
    std::string hebrew = sample("sefaria/obadiah-he-tanach-text-only.json");
    server.Get(
        R"(/download/version/(.+))", [english, hebrew, trickle_ms](httplib::Request const& request,
                                                                   httplib::Response& response) {
            std::string const name = request.matches[1];
            if (name == "Obadiah - en - The Holy Scriptures: A New Translation (JPS 1917).json")
                send(response, english, trickle_ms);
            else if (name == "Obadiah - he - Tanach with Text Only.json")
                send(response, hebrew, trickle_ms);
            else
                response.status = 404;
        });
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr,
                     "usage: book_source_stand_in <folder> [--trickle-ms N] [--slow-books-ms N]\n");
        return 2;
    }
    std::filesystem::path folder = argv[1];
    int trickle_ms = 0;
    int slow_books_ms = 0;
    for (int index = 2; index + 1 < argc; index += 2) {
        if (std::strcmp(argv[index], "--trickle-ms") == 0)
            trickle_ms = std::atoi(argv[index + 1]);
        else if (std::strcmp(argv[index], "--slow-books-ms") == 0)
            slow_books_ms = std::atoi(argv[index + 1]);
    }
    std::filesystem::create_directories(folder);
    auto const web = tamsel::platform::read_file(write_library_bible(folder / "made", "web"));
    if (!web) {
        std::fprintf(stderr, "stand-in: %s\n", web.error().render().c_str());
        return 1;
    }

    TestAuthority authority(folder);
    StandIn stand_in(authority);
    auto& server = stand_in.server();
    serve_list(server, "/library/catalogue.json", library_catalogue(*web), trickle_ms);
    serve_books(server, folder, *web, slow_books_ms);
    serve_list(server, "/ftpmirror/pub/sword/raw/mods.d.tar.gz", sample("crosswire/mods.d.tar.gz"),
               trickle_ms);
    serve_list(server, "/Scriptures/translations.csv", sample("ebible/translations-excerpt.csv"),
               trickle_ms);
    serve_list(server, "/api/index", sample("sefaria/index-excerpt-tanakh.json"), trickle_ms);
    server.Get(R"(/big/(\d+))", [](httplib::Request const& request, httplib::Response& response) {
        std::size_t size = std::stoull(request.matches[1]);
        response.set_content_provider(
            size, "application/octet-stream",
            [size](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                static std::string const block = [] {
                    std::string bytes(1 << 20, '\0');
                    for (std::size_t index = 0; index < bytes.size(); ++index)
                        bytes[index] = static_cast<char>((index * 131 + 7) & 0xFF);
                    return bytes;
                }();
                auto count = std::min({length, block.size(), size - offset});
                return sink.write(block.data(), count);
            });
    });
    stand_in.start();
    write_sources_file(folder, stand_in.origin(), authority.certificate_file());
    std::cout << "ready " << stand_in.origin() << std::endl;

    // Serve until the parent closes our standard input.
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    return 0;
}
