/*
 * Downloads packages from a test server and checks the bytes, the progress, the life of the file
 * and the error text of each refusal. package() describes the good bytes, release() signs whatever
 * entry it is given, and download() runs the transfer with the shared cancel flag and progress
 * list. Since signing comes after a test's changes to the entry, a wrong address gets past the
 * signature and meets the check meant for it. One test changes the entry after signing, to be
 * stopped by the signature itself.
 */
#include "app/updates/package_download.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "app/updates/update_errors.h"
#include "app/updates/update_manifest.h"
#include "app/updates/update_signature.h"
#include "base/digest.h"
#include "base/text.h"
#include "platform/files.h"
#include "platform/scratch_folder.h"
#include "tests/app/updates/update_server.h"

namespace tamsel::testing {
namespace {

namespace fs = std::filesystem;
using updates::Package;
using updates::Release;
using updates::UpdateProgress;

constexpr char const* unreachable =
    "Could not reach the update server. Check your connection and try again.";
constexpr char const* size_mismatch = "The update size does not match. Nothing was installed.";

platform::ScratchFolder scratch() {
    return MUST(platform::ScratchFolder::create(fs::temp_directory_path(), "update-test-"));
}

class PackageDownload : public ::testing::Test {
  protected:
    // Good bytes are the default answer; a test that wants another one calls set_package again
    // before download().
    void SetUp() override {
        m_server = std::make_unique<UpdateServer>(m_scratch.path());
        m_server->set_package({.body = m_bytes});
    }

    // The release as the check reads it, with the package entry a case may change.
    Release release(Package package) const {
        package.signature = base64(m_server->keys().sign(updates::package_signature_message(
            "1.0.5", "deb", package.url, package.size, package.sha256)));
        // The version and the "deb" key are also part of the signed message above, so both places
        // must change together.
        return {.version = "1.0.5",
                .date = "2026-12-20",
                .notes = "",
                .download_page = std::string(updates::download_page_address()),
                .packages = {{"deb", package}},
                .missing_for_this_system = false};
    }
    // Size and digest always describe m_bytes, whatever the server is told to send. The signature
    // stays empty until release() fills it in.
    Package package() const {
        return {.url = m_server->package_url("deb"),
                .size = m_bytes.size(),
                .sha256 = sha256_hex(m_bytes),
                .signature = ""};
    }
    // The folder is not made beforehand; the download has to create it. Received counts are kept
    // in order of arrival and are running totals, not the size of each piece.
    Result<updates::PackageFile> download(Release const& release) {
        return updates::download_update_package(m_server->source(), release, "deb", folder(),
                                                m_cancel, [this](UpdateProgress const& record) {
                                                    EXPECT_EQ(record.stage, "Downloading");
                                                    m_progress.push_back(record.received);
                                                });
    }
    fs::path folder() const { return m_scratch.path() / "updates"; }
    // A folder that cannot be opened counts as no files, which suits refusals that come before the
    // folder is made.
    std::size_t files_left() const {
        std::error_code error;
        auto entries = fs::directory_iterator(folder(), error);
        return error ? 0 : std::distance(entries, fs::directory_iterator());
    }

    // Declared before m_server, so the folder is destroyed after the server that was given its
    // path.
    platform::ScratchFolder m_scratch = scratch();
    // 300,003 bytes.
    std::string m_bytes = std::string(300'000, 'p') + "end";
    std::unique_ptr<UpdateServer> m_server;
    std::atomic<bool> m_cancel = false;
    std::vector<std::uint64_t> m_progress;
};

TEST_F(PackageDownload, StreamsAndProvesThePackage) {
    // The same digest in capitals, signed in that form: the comparison must ignore case, while the
    // signature covers the text as written.
    auto upper = package();
    upper.sha256 = ascii_uppercase(upper.sha256);
    for (auto const& entry : {package(), upper}) {
        SCOPED_TRACE(entry.sha256);
        // The list would otherwise still hold the first download's counts, and the sorted check
        // would fail when the second starts low again.
        m_progress.clear();
        auto file = download(release(entry));
        ASSERT_TRUE(file) << file.error().render();
        // The process id in the name is what remove_stale_update_files uses to tell whether the
        // owner has ended.
        EXPECT_TRUE(file->path().filename().string().starts_with("package-" +
                                                                 std::to_string(::getpid()) + "-"));
        EXPECT_EQ(file->path().extension(), ".deb");
        EXPECT_EQ(platform::read_file(file->path()).value_or(""), m_bytes);
        ASSERT_FALSE(m_progress.empty());
        EXPECT_TRUE(std::ranges::is_sorted(m_progress));
        EXPECT_EQ(m_progress.back(), m_bytes.size());
        // Taken before the move, since the path is needed after the object that owns the file has
        // gone. Leaving the braces destroys that owner, which must delete the file.
        auto const path = file->path();
        { auto dropped = std::move(*file); }
        EXPECT_FALSE(fs::exists(path));
    }
}

// Too much and too little are caught differently: 300,004 bytes exceed the signed size and give
// the size text, while 300,002 bytes end in the checksum text. The redirect and the 404 carry the
// right bytes, so only their status can refuse them. The other host is refused before any request.
TEST_F(PackageDownload, RefusedDownloadsLeaveNoFile) {
    auto const good = package();
    auto other_host = good;
    other_host.url = "https://example.org/packages/package.deb";
    struct Case {
        char const* name;
        UpdateServer::Answer answer;
        Package package;
        char const* text;
        bool requested;
    };
    Case const cases[] = {
        {"a redirect", {.status = 302, .body = m_bytes}, good, unreachable, true},
        {"no package", {.status = 404, .body = m_bytes}, good, unreachable, true},
        {"a short body",
         {.body = m_bytes.substr(1)},
         good,
         updates::update_checksum_mismatch,
         true},
        {"one byte too many", {.body = m_bytes + "x"}, good, size_mismatch, true},
        {"other bytes",
         {.body = std::string(m_bytes.size(), 'q')},
         good,
         updates::update_checksum_mismatch,
         true},
        {"another host", {.body = m_bytes}, other_host, updates::update_address_refused, false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        m_server->set_package(c.answer);
        // The server counts across all cases, so each one compares with the count at its own
        // start.
        auto const asked = m_server->requests();
        auto const file = download(release(c.package));
        ASSERT_FALSE(file);
        EXPECT_EQ(file.error().render(), c.text);
        EXPECT_EQ(m_server->requests() > asked, c.requested);
        EXPECT_EQ(files_left(), 0u);
    }
}

TEST_F(PackageDownload, ASignatureOfOtherValuesIsRefusedBeforeAnythingIsMade) {
    auto signed_release = release(package());
    // The entry now says 300,004 while the signature covers 300,003. The refusal must come before
    // the folder is made or the server is asked.
    signed_release.packages["deb"].size += 1;
    auto const file = download(signed_release);
    ASSERT_FALSE(file);
    EXPECT_EQ(file.error().render(), updates::update_signature_refused);
    EXPECT_FALSE(fs::exists(folder()));
    EXPECT_EQ(m_server->requests(), 0);

    // Without an entry for "deb" there is nothing whose signature could be tested, so the release
    // counts as invalid.
    signed_release.packages.clear();
    EXPECT_EQ(download(signed_release).error().render(), updates::update_invalid);
}

TEST_F(PackageDownload, CancelEndsASilentTransferAtOnce) {
    struct Case {
        char const* name;
        std::size_t sent;  // before the server falls silent
    };
    for (auto const& c : {Case{"before the response", 0}, Case{"inside the body", 1000}}) {
        SCOPED_TRACE(c.name);
        // The case before has left the flag set, which would end this download before it begins.
        m_cancel = false;
        m_server->set_package({.body = m_bytes, .silent_after = c.sent});
        // Sets the flag from a second thread while download() blocks on the silent server; the
        // flag is atomic for that reason.
        std::thread canceller([this] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            m_cancel = true;
        });
        auto const file = download(release(package()));
        // Must come before the ASSERT, which may return: destroying a thread that was not joined
        // ends the whole process.
        canceller.join();
        ASSERT_FALSE(file);
        EXPECT_EQ(file.error().render(), updates::update_cancelled);
        EXPECT_EQ(files_left(), 0u);
    }
}

// Calls the inner stream function because it takes the time limit as an argument, here one second.
// The folder and the file are therefore made by hand, and the package goes in without a signature.
// A timeout gives the same text as a server that cannot be reached.
TEST_F(PackageDownload, AServerThatFallsSilentTimesOut) {
    m_server->set_package({.body = m_bytes, .silent_after = 1000});
    ASSERT_TRUE(fs::create_directories(folder()));
    auto file = MUST(updates::PackageFile::create(folder(), "AppImage"));
    EXPECT_EQ(file.path().extension(), ".AppImage");
    auto const streamed = updates::download_update_stream(
        m_server->source(), package(), m_cancel, file, [](UpdateProgress const&) {},
        std::chrono::seconds(1));
    ASSERT_FALSE(streamed);
    EXPECT_EQ(streamed.error().render(), unreachable);
}

}  // namespace
}  // namespace tamsel::testing
