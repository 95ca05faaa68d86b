/*
 * Runs whole installations against a test server and a scratch folder, then looks at what is left
 * in the shared update state, the program file and the download folder. SetUp publishes version
 * 1.0.5 and builds the state that install() works on. A test first gives that state a release,
 * either through check(), which asks the server, or through know(), which sets it by hand, because
 * install() refuses while none is known. The stages reported on the way gather in m_stages and
 * show how far a run came.
 */
#include "app/updates/install_update.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "app/updates/update_check.h"
#include "app/updates/update_errors.h"
#include "engine/library/update_flag.h"
#include "platform/files.h"
#include "tests/app/updates/update_server.h"
#include "tests/app/updates/update_test_folder.h"

namespace tamsel::testing {
namespace {

namespace fs = std::filesystem;
using updates::InstallKind;
using updates::Release;
using updates::UpdateProgress;

// Fixed, so that a check does not depend on the day the tests run.
constexpr std::uint64_t now = 1'800'000'000;

class InstallUpdate : public ::testing::Test {
  protected:
    // The order matters: write_file needs the app folder, and make_updates reads the address from
    // m_server, which must exist by then.
    void SetUp() override {
        fs::create_directories(m_scratch.path() / "app");
        write_file(m_program, "old program", 0755);
        m_server = std::make_unique<UpdateServer>(m_scratch.path());
        m_server->publish("1.0.5", "AppImage", m_new_program);
        m_updates = make_updates(InstallKind::AppImage);
    }

    // Needs m_server. The folders for the settings and the downloads are only named here, not
    // created.
    std::unique_ptr<updates::Updates> make_updates(InstallKind kind) {
        auto state = std::make_unique<updates::Updates>();
        state->kind = kind;
        state->executable = m_program;
        state->source = m_server->source();
        state->settings_file = m_scratch.path() / "roaming" / "updates.json";
        state->download_folder = m_scratch.path() / "updates";
        return state;
    }
    // The release the check finds on the server now, as the known release.
    void check() { ASSERT_TRUE(updates::check_update_at(false, *m_updates, now)); }
    // Bypasses the server, so its request count stays at zero and a case can use releases that the
    // server never published.
    void know(std::optional<Release> release) {
        MUST(m_updates->release.with_lock([&](std::optional<Release>& known) { known = release; }));
    }
    Result<void> install() {
        return updates::install_update(*m_updates, [this](UpdateProgress const& record) {
            // One entry for each report, so "Downloading" may appear many times.
            m_stages.emplace_back(record.stage);
            // Holds for the "Installing" report too: the process-wide flag may go up only after
            // the listener has heard of that stage.
            EXPECT_FALSE(update_installing());
        });
    }

    platform::ScratchFolder m_scratch = update_scratch();
    fs::path m_program = m_scratch.path() / "app" / "Orvelle_Tamsel.AppImage";
    // 50,012 bytes with the prefix, and unlike the old program from the first byte.
    std::string m_new_program = "new program " + std::string(50'000, 'n');
    std::unique_ptr<UpdateServer> m_server;
    std::unique_ptr<updates::Updates> m_updates;
    std::vector<std::string> m_stages;
};

TEST_F(InstallUpdate, APortableCopyReplacesItself) {
    check();
    m_updates->cancel = true;  // an earlier cancel does not stop a new installation
    auto const result = install();
    ASSERT_TRUE(result) << result.error().render();
    EXPECT_TRUE(m_updates->installed);
    EXPECT_FALSE(m_updates->busy);
    EXPECT_EQ(*platform::read_file(m_program), m_new_program);
    struct stat program {};
    ASSERT_EQ(::stat(m_program.c_str(), &program), 0);
    // The mask drops the file type and leaves the permission bits, which must be those SetUp gave
    // the old program.
    EXPECT_EQ(program.st_mode & 0777, 0755u);
    // Guards back() and front() below, which are undefined on an empty vector.
    ASSERT_GE(m_stages.size(), 2u);
    EXPECT_EQ(m_stages.back(), "Installing");
    EXPECT_EQ(std::count(m_stages.begin(), m_stages.end(), "Installing"), 1);
    EXPECT_EQ(m_stages.front(), "Downloading");
    // is_empty throws when the folder is missing, so this also shows that the download folder was
    // made and only the package removed.
    EXPECT_TRUE(fs::is_empty(m_scratch.path() / "updates"));
}

// Each case gets a new state but shares the server, so the request count covers all cases so far.
// The fourth case also has a kind that cannot install; its text shows that a missing package is
// reported before the kind is looked at.
TEST_F(InstallUpdate, GatesRefuseBeforeAnyDownload) {
    auto release_of = [](std::string version, bool missing) {
        Release release;
        release.version = std::move(version);
        release.missing_for_this_system = missing;
        return release;
    };
    struct Case {
        char const* name;
        std::optional<Release> known;
        InstallKind kind;
        char const* text;
    };
    Case const cases[] = {
        {"no check yet", std::nullopt, InstallKind::AppImage, "Check for updates first."},
        {"the running version", release_of("1.0.4", false), InstallKind::AppImage,
         "You already have this version or a newer one."},
        {"an older version", release_of("0.9.9", false), InstallKind::AppImage,
         "You already have this version or a newer one."},
        {"no package for this system", release_of("1.0.5", true), InstallKind::None,
         "This version is not available for this system yet. Nothing was installed."},
        {"a copy that does not update itself", release_of("1.0.5", false), InstallKind::None,
         "Use the download page for this installation."},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        m_updates = make_updates(c.kind);
        know(c.known);
        // Set before each refusal to show that a refused attempt still clears an earlier cancel.
        m_updates->cancel = true;
        auto const result = install();
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().render(), c.text);
        EXPECT_FALSE(m_updates->cancel);
        EXPECT_FALSE(m_updates->busy);
        EXPECT_EQ(m_server->requests(), 0);
    }
}

TEST_F(InstallUpdate, ASecondInstallationIsRefusedAndLeavesTheFirstAlone) {
    check();
    // Plays an installation that is already running. Its cancel request must survive, so the busy
    // test has to come before anything resets the cancel flag.
    m_updates->busy = true;
    m_updates->cancel = true;
    auto const result = install();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().render(), "An update is already in progress.");
    EXPECT_TRUE(m_updates->busy);
    EXPECT_TRUE(m_updates->cancel);
}

TEST_F(InstallUpdate, AFailedInstallClearsEveryBusyFlag) {
    check();
    // The program turns into a link after the check, so the download still succeeds and the
    // refusal comes at the replacement step. The link's target need not exist.
    fs::remove(m_program);
    fs::create_symlink(m_scratch.path() / "elsewhere", m_program);
    auto const result = install();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().render(),
              "The portable application location has changed. Nothing was installed.");
    // Proves the failure came after the download, where the installing flag and the package file
    // both have to be undone.
    EXPECT_EQ(m_stages.back(), "Installing");
    EXPECT_FALSE(update_installing());
    EXPECT_FALSE(m_updates->busy);
    EXPECT_FALSE(m_updates->installed);
    EXPECT_TRUE(fs::is_empty(m_scratch.path() / "updates"));
}

}  // namespace
}  // namespace tamsel::testing
