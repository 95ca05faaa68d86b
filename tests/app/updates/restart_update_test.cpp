/*
 * Checks how a freshly installed program is started: which environment variables it gets, when the
 * start is refused, and that a real child process comes up. The first test calls the filter on a
 * hand-made list, the second goes through the refusals, and the last starts a shell script that
 * writes down its own environment. That last test changes the environment of the test process
 * itself and must put it back.
 */
#include "app/updates/restart_update.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/updates/update_errors.h"
#include "platform/files.h"
#include "tests/app/updates/update_test_folder.h"

namespace tamsel::testing {
namespace {

namespace fs = std::filesystem;
using updates::InstallKind;

constexpr char const* not_restarted =
    "The update is installed, but could not restart. Close and reopen Orvelle Tamsel.";

// Names are compared whole, up to the equals sign: APPIMAGE goes but APPIMAGE_EXTRA stays.
// LD_PRELOAD goes even with an empty value. The rest keep their order, and the null pointer ends
// the list.
TEST(RestartEnvironment, DropsOnlyTheVariablesOfTheRunningCopy) {
    char const* environment[] = {"HOME=/home/reader",
                                 "APPIMAGE=/x.AppImage",
                                 "APPDIR=/tmp/m",
                                 "ARGV0=x",
                                 "LD_LIBRARY_PATH=/tmp/m/lib",
                                 "LD_PRELOAD=",
                                 "APPIMAGE_EXTRA=kept",
                                 "LANG=C.UTF-8",
                                 nullptr};
    EXPECT_EQ(
        updates::restart_environment(environment),
        (std::vector<std::string>{"HOME=/home/reader", "APPIMAGE_EXTRA=kept", "LANG=C.UTF-8"}));
}

TEST(RestartUpdate, RefusesUnlessAnUpdateWasInstalledHere) {
    struct Case {
        char const* name;
        bool installed;
        InstallKind kind;
        fs::path executable;
        char const* text;
    };
    // The last two cases meet both conditions, an installed update and a kind that can restart,
    // and fail only on the program. The final one shows that a failed start is reported to the
    // caller and not lost in a child.
    Case const cases[] = {
        {"nothing installed", false, InstallKind::AppImage, "/bin/true",
         "Install an update before restarting."},
        {"a copy that does not update itself", true, InstallKind::None, "/bin/true",
         updates::update_invalid},
        {"no program file", true, InstallKind::AppImage, "", not_restarted},
        {"a program that cannot start", true, InstallKind::AppImage, "/nonexistent/program",
         not_restarted},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        updates::Updates state;
        state.installed = c.installed;
        state.kind = c.kind;
        state.executable = c.executable;
        auto const result = updates::start_installed_version(state);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().render(), c.text);
    }
}

TEST(RestartUpdate, TheNewProgramStartsWithoutTheOldCopysVariables) {
    auto const scratch = update_scratch();
    auto const seen = scratch.path() / "environment";
    auto const program = scratch.path() / "Orvelle_Tamsel.AppImage";
    // Writes under another name and then renames, so the file that the loop below waits for
    // appears complete and is never read half written.
    write_file(program,
               "#!/bin/sh\nenv > '" + seen.string() + ".part'\nmv '" + seen.string() + ".part' '" +
                   seen.string() + "'\n",
               0755);
    ::setenv("APPIMAGE", program.c_str(), 1);
    ::setenv("LD_PRELOAD", "", 1);
    ::setenv("TAMSEL_RESTART_PROBE", "passed", 1);
    updates::Updates state;
    state.installed = true;
    state.kind = InstallKind::AppImage;
    state.executable = program;
    // The variables are unset straight after this call and before the ASSERT, which could return
    // early and leave them set for later tests.
    auto const result = updates::start_installed_version(state);
    ::unsetenv("APPIMAGE");
    ::unsetenv("LD_PRELOAD");
    ::unsetenv("TAMSEL_RESTART_PROBE");
    ASSERT_TRUE(result) << result.error().render();
    // The program runs on its own after the start, so its result is polled every 10 ms for about
    // ten seconds at most.
    for (int waited = 0; !fs::exists(seen) && waited < 10'000; waited += 10)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    auto const environment = platform::read_file(seen).value_or("");
    // An ordinary variable must come through. This also fails on an empty text, so the two
    // absences below cannot pass merely because nothing was written.
    EXPECT_NE(environment.find("TAMSEL_RESTART_PROBE=passed\n"), std::string::npos);
    EXPECT_EQ(environment.find("APPIMAGE="), std::string::npos);
    EXPECT_EQ(environment.find("LD_PRELOAD="), std::string::npos);
}

}  // namespace
}  // namespace tamsel::testing
