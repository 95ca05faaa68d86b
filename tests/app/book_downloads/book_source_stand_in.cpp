// A stand-in for the four book sources on loopback, for the end-to-end tests and the
// benchmarks: it makes its own certificate authority, serves the real sample lists (and
// /big/<n>, n pattern bytes), writes "sources.json" for TAMSEL_TEST_SOURCES into the given
// folder, prints "ready <origin>" and serves until its standard input closes.
//
//   book_source_stand_in <folder> [--trickle-ms N]
//
// With --trickle-ms every list is sent in twenty pieces, N milliseconds apart, so that a
// test can watch the progress move and cancel in between.
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>

#include "platform/files.h"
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

constexpr char const* library_catalogue =
    R"({"format_version":1,"converter_revision":"e2e","modules":[)"
    R"({"id":"kjv","kind":"bible","file":"bibles/kjv.bible",)"
    R"("sha256":"0000000000000000000000000000000000000000000000000000000000000000",)"
    R"("name":"King James Version","language":"en","licence":"Public domain","bytes":1234},)"
    R"({"id":"web","kind":"bible","file":"bibles/web.bible",)"
    R"("sha256":"1111111111111111111111111111111111111111111111111111111111111111",)"
    R"("name":"World English Bible","language":"en","licence_label":"Public domain"}]})";

void serve_list(httplib::Server& server, char const* path, std::string body, int trickle_ms) {
    server.Get(path, [body, trickle_ms](httplib::Request const&, httplib::Response& response) {
        std::size_t piece = trickle_ms ? std::max<std::size_t>(1, body.size() / 20) : body.size();
        response.set_content_provider(
            body.size(), "application/octet-stream",
            [body, piece, trickle_ms](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                if (trickle_ms)
                    std::this_thread::sleep_for(std::chrono::milliseconds(trickle_ms));
                return sink.write(body.data() + offset, std::min(piece, body.size() - offset));
            });
    });
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: book_source_stand_in <folder> [--trickle-ms N]\n");
        return 2;
    }
    std::filesystem::path folder = argv[1];
    int trickle_ms = 0;
    if (argc >= 4 && std::strcmp(argv[2], "--trickle-ms") == 0)
        trickle_ms = std::atoi(argv[3]);
    std::filesystem::create_directories(folder);

    TestAuthority authority(folder);
    StandIn stand_in(authority);
    auto& server = stand_in.server();
    serve_list(server, "/library/catalogue.json", library_catalogue, trickle_ms);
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
