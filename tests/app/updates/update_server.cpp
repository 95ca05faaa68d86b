/*
 * Serves an update manifest, its signature and a package over a local server with its own
 * certificate authority and signing keys. The tests replace the three answers at any time through
 * setters that share one mutex with the request handlers, and each request serves the answer held
 * when it arrives. An answer can be a plain body, a file sent at a chosen pace, or a body that
 * stops partway and keeps the connection open. publish() sets up a consistent release in one call;
 * the single setters are for breaking it.
 */
#include "tests/app/updates/update_server.h"

#include <chrono>
#include <fstream>
#include <thread>

#include "app/updates/update_signature.h"
#include "base/digest.h"

namespace tamsel::testing {

UpdateServer::UpdateServer(std::filesystem::path const& folder)
    : m_authority(folder), m_stand_in(m_authority) {
    // Takes a pointer to the member instead of an answer, so a handler registered once still sees
    // what a test sets later.
    auto route = [this](Answer UpdateServer::*answer) {
        return [this, answer](httplib::Request const&, httplib::Response& response) {
            // All three routes count here, packages included.
            ++m_requests;
            Answer copy;
            {
                std::lock_guard lock(m_mutex);
                // Copied under the lock and served after it is released, so building a reply never
                // holds up a test that is setting the next answer.
                copy = this->*answer;
            }
            serve(copy, response);
        };
    };
    m_stand_in.server().Get("/update/latest.json", route(&UpdateServer::m_manifest));
    m_stand_in.server().Get("/update/latest.json.sig", route(&UpdateServer::m_signature));
    m_stand_in.server().Get(R"(/packages/.*)", route(&UpdateServer::m_package));
    m_stand_in.start();
    // A server stopped before its thread has begun to listen would listen on for ever.
    while (!m_stand_in.server().is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Runs before the members are destroyed, so a handler waiting in a silent answer sees the flag and
// returns, and the server can finish its threads.
UpdateServer::~UpdateServer() {
    m_stopping = true;
}

void UpdateServer::serve(Answer const& answer, httplib::Response& response) {
    response.status = answer.status;
    if (answer.status >= 300 && answer.status < 400)
        response.set_header("Location", origin() + "/elsewhere");
    if (answer.file) {
        // Copied into locals because the provider runs after serve() has returned, when the answer
        // it was given is gone.
        auto const path = *answer.file;
        auto const size = std::filesystem::file_size(path);
        auto const pace = answer.pace;
        // A paced file goes out in about 50 pieces with a wait before each: 5,000 bytes become
        // pieces of 100. Below 50 bytes the division gives 0, so the size is raised to 1. Without
        // a pace a piece is up to 1 MiB.
        auto const piece =
            pace.count() ? std::max<std::size_t>(1, size / 50) : std::size_t(1) << 20;
        response.set_content_provider(
            size, "application/octet-stream",
            [path, pace, piece](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                std::this_thread::sleep_for(pace);
                // Kept for each thread to save an allocation per piece. It is resized on every
                // call because the thread may have served another file with another piece size.
                static thread_local std::string block;
                block.resize(piece);
                std::ifstream in(path, std::ios::binary);
                in.seekg(static_cast<std::streamoff>(offset));
                in.read(block.data(), static_cast<std::streamsize>(std::min(length, block.size())));
                // Returning false when nothing was read ends the transfer; true would bring the
                // same offset round again.
                return in.gcount() > 0 &&
                       sink.write(block.data(), static_cast<std::size_t>(in.gcount()));
            });
        return;
    }
    if (!answer.silent_after) {
        response.set_content(answer.body, "application/octet-stream");
        return;
    }
    auto const body = answer.body;
    auto const before = *answer.silent_after;
    // The full length is announced, but only the first silent_after bytes are sent. With 10 of
    // 100, the client is left waiting for 90 that do not come.
    response.set_content_provider(
        body.size(), "application/octet-stream",
        [this, body, before](std::size_t offset, std::size_t, httplib::DataSink& sink) {
            if (offset < before) {
                // silent_after must not be larger than the body, since this length is not cut to
                // it.
                sink.write(body.data() + offset, before - offset);
                return true;
            }
            // Holds the connection open until the client leaves or the server is being destroyed,
            // looking every 20 milliseconds.
            while (!m_stopping && sink.is_writable())
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            return false;
        });
}

updates::UpdateSource UpdateServer::source() const {
    return {.base = origin(),
            .public_key = m_keys.public_key,
            .certificate_authority = m_authority.certificate_file()};
}

// The kind only shapes the name: every path under /packages/ answers with the one package that is
// set.
std::string UpdateServer::package_url(std::string const& kind) const {
    return origin() + "/packages/package." + kind;
}

// Size and digest are taken as given and signed without a look at the stored package, so a test
// can announce a package that differs from the one served.
std::string UpdateServer::manifest(std::string const& version, std::string const& kind,
                                   std::uint64_t size, std::string const& sha256) const {
    auto const url = package_url(kind);
    auto const signature =
        base64(m_keys.sign(updates::package_signature_message(version, kind, url, size, sha256)));
    return "{\"version\":\"" + version + "\",\"date\":\"2026-12-20\",\"notes\":\"Faster.\"," +
           "\"download_page\":\"" + std::string(updates::download_page_address()) +
           "\",\"packages\":{\"" + kind + "\":{\"url\":\"" + url +
           "\",\"size\":" + std::to_string(size) + ",\"sha256\":\"" + sha256 +
           "\",\"signature\":\"" + signature + "\"}}}";
}

// Signing comes last because it covers the manifest body held at that moment. Each step takes the
// lock separately, so call this while no check is running.
void UpdateServer::publish(std::string const& version, std::string const& kind,
                           std::string const& package) {
    set_manifest({.body = manifest(version, kind, package.size(), sha256_hex(package))});
    set_package({.body = package});
    sign_manifest();
}

void UpdateServer::sign_manifest() {
    std::lock_guard lock(m_mutex);
    // Assigned directly because set_signature would lock the mutex already held here. The
    // signature covers the body alone, so a manifest with status 404 can still be correctly
    // signed. The line break at the end is one the reader has to accept.
    m_signature = {.body = base64(m_keys.sign(m_manifest.body)) + "\n"};
}

void UpdateServer::set_manifest(Answer answer) {
    std::lock_guard lock(m_mutex);
    m_manifest = std::move(answer);
}

void UpdateServer::set_signature(Answer answer) {
    std::lock_guard lock(m_mutex);
    m_signature = std::move(answer);
}

void UpdateServer::set_package(Answer answer) {
    std::lock_guard lock(m_mutex);
    m_package = std::move(answer);
}

}  // namespace tamsel::testing
