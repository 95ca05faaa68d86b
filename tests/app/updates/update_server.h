#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>

#include "app/updates/update_source.h"
#include "tests/app/book_downloads/stand_in.h"
#include "tests/app/updates/update_test_keys.h"

namespace tamsel::testing {

// An update server on loopback: the manifest, its signature file and one package, each
// answer changeable by the test while the server runs.
class UpdateServer {
  public:
    explicit UpdateServer(std::filesystem::path const& folder);
    UpdateServer(UpdateServer const&) = delete;
    UpdateServer& operator=(UpdateServer const&) = delete;
    // Silent answers end first, so the server can stop.
    ~UpdateServer();

    updates::UpdateSource source() const;
    std::string origin() const { return m_stand_in.origin(); }
    TestKeys const& keys() const { return m_keys; }

    // How the server answers one path.
    struct Answer {
        int status = 200;
        std::string body{};
        // Bytes sent before the server falls silent, until it is stopped; none: never silent.
        std::optional<std::size_t> silent_after{};
        // A file whose bytes are the body in place of `body`, read as it is sent.
        std::optional<std::filesystem::path> file{};
        // With a file: the body goes in fifty pieces, this long apart, so that a window
        // shows its progress move.
        std::chrono::milliseconds pace{0};
    };

    // Publishes a release whose `kind` package is `package` at "/packages/package.{kind}",
    // signed with the server's keys; the manifest and its signature file answer it.
    void publish(std::string const& version, std::string const& kind, std::string const& package);
    // The manifest of such a release, as publish() writes it; `size` and `sha256` are what the
    // package entry declares (and signs).
    std::string manifest(std::string const& version, std::string const& kind, std::uint64_t size,
                         std::string const& sha256) const;

    void set_manifest(Answer answer);
    void set_signature(Answer answer);
    void set_package(Answer answer);
    // Signs the current manifest's bytes into the signature file.
    void sign_manifest();

    std::string package_url(std::string const& kind) const;
    int requests() const { return m_requests.load(); }

  private:
    void serve(Answer const& answer, httplib::Response& response);

    TestKeys m_keys;
    TestAuthority m_authority;
    StandIn m_stand_in;
    mutable std::mutex m_mutex;
    Answer m_manifest, m_signature, m_package;
    std::atomic<int> m_requests = 0;
    std::atomic<bool> m_stopping = false;
};

}  // namespace tamsel::testing
