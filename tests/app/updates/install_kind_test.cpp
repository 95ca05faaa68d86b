/*
 * Checks how updates::find_installation tells a Debian package, an AppImage and any other copy of
 * the program apart, and which executable it reports. The fixture lays out a small system in a
 * scratch folder, and each case in a table changes that system or the InstallProbe before the rule
 * runs. The probe carries the paths and the AppImage variables, so the rule can be tried without
 * touching the real system; an empty probe makes it look at the running process instead. The last
 * test pins the names of the kinds.
 */
#include "app/updates/install_kind.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include <unistd.h>

namespace tamsel::testing {
namespace {

namespace fs = std::filesystem;
using updates::InstallKind;
using updates::InstallProbe;

// A system in a scratch folder: a build tree's program, the packaged program with its
// /usr/bin link and dpkg's file list naming both, and an AppImage with its mount folder.
class InstallKindRules : public ::testing::Test {
  public:
    void SetUp() override {
        m_root = fs::temp_directory_path() /
                 ("tamsel-install-kind-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_root);
        write(m_root / "build/app/orvelle-tamsel");
        write(packaged());
        fs::create_directories(m_root / "usr/bin");
        // A relative target is resolved from the link's own folder, so usr/bin/../lib leads to the
        // packaged program in this scratch system and not to the real /usr/lib.
        fs::create_symlink("../lib/orvelle-tamsel/orvelle-tamsel", usr_bin());
        std::ofstream(list()) << "/.\n/usr\n/usr/bin\n"
                              << usr_bin().string() << "\n"
                              << packaged().string() << "\n";
        write(m_root / "Orvelle_Tamsel.AppImage");
        write(m_root / "mount/usr/bin/orvelle-tamsel");
        // Comes last because fs::canonical needs a folder that exists. The rule reports resolved
        // paths, so the expected ones have to start from a resolved root.
        m_root = fs::canonical(m_root);
    }
    void TearDown() override { fs::remove_all(m_root); }

    static void write(fs::path const& file) {
        fs::create_directories(file.parent_path());
        std::ofstream(file) << "program";
    }
    fs::path packaged() const { return m_root / "usr/lib/orvelle-tamsel/orvelle-tamsel"; }
    fs::path usr_bin() const { return m_root / "usr/bin/orvelle-tamsel"; }
    fs::path list() const { return m_root / "orvelle-tamsel.list"; }

    // Describes a plain start with no AppImage variables; cases that need them fill them in.
    InstallProbe probe(fs::path const& running) const {
        return {.running_program = running,
                .packaged_program = packaged(),
                .package_file_list = list(),
                .appimage = std::nullopt,
                .appdir = std::nullopt};
    }

    fs::path m_root;
};

TEST_F(InstallKindRules, TheRunningProgramDecidesTheKindAndTheExecutable) {
    struct Case {
        char const* name;
        // Changes the system or the probe before the rule runs.
        std::function<void(InstallKindRules&, InstallProbe&)> arrange;
        InstallKind kind;
        char const* executable;  // below the scratch folder
    };
    // A complete AppImage start. The cases that expect None call this first and then spoil one
    // part, so each shows that this part alone is enough to rule the image out.
    auto const image = [](InstallKindRules& system, InstallProbe& probe) {
        probe.running_program = system.m_root / "mount/usr/bin/orvelle-tamsel";
        probe.appimage = (system.m_root / "Orvelle_Tamsel.AppImage").string();
        probe.appdir = (system.m_root / "mount").string();
    };
    Case const cases[] = {
        {"a copy run from the build tree",
         [](auto& system, auto& probe) {
             probe.running_program = system.m_root / "build/app/orvelle-tamsel";
         },
         InstallKind::None, "build/app/orvelle-tamsel"},
        {"the packaged program through the /usr/bin link",
         [](auto& system, auto& probe) { probe.running_program = system.usr_bin(); },
         InstallKind::Deb, "usr/lib/orvelle-tamsel/orvelle-tamsel"},
        {"the packaged path, copied there by hand: dpkg's list does not name it",
         [](auto& system, auto& probe) {
             probe.running_program = system.usr_bin();
             // Opening the file again empties it, so only the link is listed and the packaged path
             // is not.
             std::ofstream(system.list()) << system.usr_bin().string() << "\n";
         },
         InstallKind::None, "usr/lib/orvelle-tamsel/orvelle-tamsel"},
        {"the packaged path, no file list",
         [](auto& system, auto& probe) {
             probe.running_program = system.usr_bin();
             fs::remove(system.list());
         },
         InstallKind::None, "usr/lib/orvelle-tamsel/orvelle-tamsel"},
        {"a symbolic link in place of the packaged program",
         [](auto& system, auto& probe) {
             // The old file has to go first, since create_symlink fails on a path that exists. The
             // /usr/bin link then leads through a second link to the build tree, which is the
             // executable reported.
             fs::remove(system.packaged());
             fs::create_symlink(system.m_root / "build/app/orvelle-tamsel", system.packaged());
             probe.running_program = system.usr_bin();
         },
         InstallKind::None, "build/app/orvelle-tamsel"},
        {"a regular $APPIMAGE with the program under $APPDIR", image, InstallKind::AppImage,
         "Orvelle_Tamsel.AppImage"},
        {"$APPIMAGE naming a folder",
         [&](auto& system, auto& probe) {
             image(system, probe);
             probe.appimage = (system.m_root / "mount").string();
         },
         InstallKind::None, "mount/usr/bin/orvelle-tamsel"},
        {"$APPIMAGE naming no file",
         [&](auto& system, auto& probe) {
             image(system, probe);
             probe.appimage = (system.m_root / "gone.AppImage").string();
         },
         InstallKind::None, "mount/usr/bin/orvelle-tamsel"},
        {"a stale $APPDIR, left by an earlier image",
         [&](auto& system, auto& probe) {
             image(system, probe);
             // The image file exists, but the program lies under mount and not under old-mount, so
             // the variables do not describe this process.
             probe.appdir = (system.m_root / "old-mount").string();
         },
         InstallKind::None, "mount/usr/bin/orvelle-tamsel"},
        {"$APPDIR naming a folder whose name only begins the program's path",
         [&](auto& system, auto& probe) {
             image(system, probe);
             // As text, .../mo is a prefix of .../mount/usr/bin, so a plain string comparison
             // would accept it. The match has to be made on whole folder names.
             probe.appdir = (system.m_root / "mo").string();
             fs::create_directories(system.m_root / "mo");
         },
         InstallKind::None, "mount/usr/bin/orvelle-tamsel"},
        {"$APPIMAGE without $APPDIR",
         [&](auto& system, auto& probe) {
             image(system, probe);
             probe.appdir.reset();
         },
         InstallKind::None, "mount/usr/bin/orvelle-tamsel"},
        {"the image's variables, but the program runs from the build tree",
         [&](auto& system, auto& probe) {
             image(system, probe);
             // Set after image, which would otherwise overwrite it.
             probe.running_program = system.m_root / "build/app/orvelle-tamsel";
         },
         InstallKind::None, "build/app/orvelle-tamsel"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Cases delete and rewrite files, so each starts from a new layout. The framework has
        // already run SetUp once, hence TearDown first; its own TearDown removes the layout of the
        // last case.
        TearDown();
        SetUp();
        auto probe = this->probe({});
        c.arrange(*this, probe);
        auto const found = updates::find_installation(probe);
        EXPECT_EQ(found.kind, c.kind);
        EXPECT_EQ(found.executable, m_root / c.executable);
    }
}

TEST_F(InstallKindRules, TheRunningProcessIsFoundThroughProc) {
    // This test program is no packaged copy; its executable is its own file, resolved.
    auto const found = updates::find_installation(InstallProbe{});
    EXPECT_EQ(found.kind, InstallKind::None);
    EXPECT_EQ(found.executable, fs::canonical("/proc/self/exe"));
    EXPECT_TRUE(found.executable.is_absolute());
    // /proc/self/exe is a link; a name of exe would mean that it was not followed.
    EXPECT_NE(found.executable.filename(), "exe");

    // A program path that cannot be resolved is kept as reported.
    auto const gone = updates::find_installation(probe(m_root / "missing"));
    EXPECT_EQ(gone.kind, InstallKind::None);
    EXPECT_EQ(gone.executable, m_root / "missing");
}

TEST(InstallKindNames, AreTheManifestsPackageKeys) {
    EXPECT_EQ(updates::install_kind_name(InstallKind::Deb), "deb");
    EXPECT_EQ(updates::install_kind_name(InstallKind::AppImage), "AppImage");
    EXPECT_EQ(updates::install_kind_name(InstallKind::Exe), "exe");
    // None has no package to name, so it gives no key, not an empty string.
    EXPECT_EQ(updates::install_kind_name(InstallKind::None), std::nullopt);
}

}  // namespace
}  // namespace tamsel::testing
