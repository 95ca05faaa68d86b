// A stand-in for the update server on loopback, for trying the updater in the real program:
// it makes its own certificate authority and key pair, publishes a release whose package of
// one kind is the given file, writes "update-source.json" for $TAMSEL_TEST_UPDATE_SOURCE
// (a test build's) into the folder, prints "ready <origin>" and serves until its standard
// input closes.
//
//   update_server_stand_in <folder> <version> <kind> <package file> [--pace-ms N]
//
// With --pace-ms the package goes in fifty pieces, N milliseconds apart.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

#include "base/digest.h"
#include "base/json.h"
#include "platform/files.h"
#include "tests/app/updates/update_server.h"

int main(int argc, char** argv) {
    using namespace tamsel;
    if (argc < 5) {
        std::fprintf(stderr,
                     "usage: update_server_stand_in <folder> <version> <kind> <package> "
                     "[--pace-ms N]\n");
        return 2;
    }
    std::filesystem::path const folder = argv[1];
    std::filesystem::path const package = argv[4];
    int pace = 0;
    if (argc >= 7 && std::strcmp(argv[5], "--pace-ms") == 0)
        pace = std::atoi(argv[6]);
    auto const bytes = platform::read_file(package);
    if (!bytes) {
        std::fprintf(stderr, "stand-in: %s\n", bytes.error().render().c_str());
        return 1;
    }
    testing::UpdateServer server(folder);
    server.set_manifest(
        {.body = server.manifest(argv[2], argv[3], bytes->size(), sha256_hex(*bytes))});
    server.sign_manifest();
    server.set_package({.file = package, .pace = std::chrono::milliseconds(pace)});
    json::Ordered source;
    source["base"] = server.origin();
    source["public_key"] = testing::base64(server.keys().public_key);
    source["certificate_authority"] = (folder / "test-authority.pem").string();
    std::ofstream(folder / "update-source.json") << json::to_compact(source);
    std::printf("ready %s\n", server.origin().c_str());
    std::fflush(stdout);
    for (std::string line; std::getline(std::cin, line);) {
    }
    return 0;
}
