/*
 * Tests the last step of an update in its two forms: replacing a portable program file, and
 * passing a Debian package to dpkg through pkexec. The portable tests work on files in a scratch
 * folder and check that a refusal leaves the old program as it was. The package tests run a shell
 * script in place of pkexec, which leaves records of what it was given, so nothing is installed on
 * the machine. Both forms share the cancel flag and the error texts, and a separate test covers
 * how exit codes turn into those texts.
 */
#include "app/updates/package_install.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "app/updates/stale_update_files.h"
#include "app/updates/update_errors.h"
#include "base/digest.h"
#include "base/text.h"
#include "platform/files.h"
#include "tests/app/updates/update_test_folder.h"

namespace tamsel::testing {
namespace {

namespace fs = std::filesystem;
using updates::Package;
using updates::PackageFile;
using updates::Release;

constexpr char const* approval_refused =
    "Administrator approval was cancelled or unavailable. Your current version is still working.";
constexpr char const* dpkg_failed =
    "The package installer could not finish. Your open session is still available; use the "
    "download page or your package manager to repair the installation.";
constexpr char const* location_changed =
    "The portable application location has changed. Nothing was installed.";

// Adds one for each name with the prefix. The folder must exist, as the iterator throws otherwise.
std::size_t leftovers(fs::path const& folder, std::string_view prefix) {
    std::size_t count = 0;
    for (auto const& entry : fs::directory_iterator(folder))
        count += entry.path().filename().string().starts_with(prefix);
    return count;
}

// 126 and 127 are pkexec's own codes for an approval that was dismissed or could not be had. Any
// other nonzero code tested here is taken as dpkg's, so the user is told that the installation
// itself failed.
TEST(PkexecExit, ApprovalRefusedIsToldApartFromAFailedInstall) {
    struct Case {
        int code;
        char const* text;  // null: success
    };
    for (auto const& c :
         {Case{0, nullptr}, Case{126, approval_refused}, Case{127, approval_refused},
          Case{1, dpkg_failed}, Case{2, dpkg_failed}}) {
        SCOPED_TRACE(c.code);
        auto const result = updates::pkexec_exit_error(c.code);
        if (c.text)
            EXPECT_EQ(result.error().render(), c.text);
        else
            EXPECT_TRUE(result);
    }
}

class ReplacePortable : public ::testing::Test {
  protected:
    void SetUp() override {
        // The modes differ on purpose: 0755 here and 0600 on the package let the test see which of
        // them the result has taken over.
        write_file(m_program, "old program", 0755);
        write_file(m_package, "new program", 0600);
    }
    fs::path folder() const { return m_scratch.path() / "app"; }

    platform::ScratchFolder m_scratch = update_scratch();
    // Kept only for the effect of its initializer, which makes the folder before SetUp writes into
    // it. It must stay below m_scratch, since folder() uses that.
    bool m_made = fs::create_directories(folder());
    fs::path m_program = folder() / "Orvelle_Tamsel.AppImage";
    fs::path m_package = m_scratch.path() / "package-1-abcdef.AppImage";
    std::atomic<bool> m_cancel = false;
};

TEST_F(ReplacePortable, TheNewFileRunsAsTheOldOneDid) {
    struct stat before {};
    ASSERT_EQ(::stat(m_program.c_str(), &before), 0);
    ASSERT_TRUE(updates::replace_portable(m_package, m_program, m_cancel));
    struct stat after {};
    ASSERT_EQ(::stat(m_program.c_str(), &after), 0);
    EXPECT_EQ(*platform::read_file(m_program), "new program");
    // The wider mask also takes in the setuid, setgid and sticky bits, so none of them may appear
    // on the new file.
    EXPECT_EQ(after.st_mode & 07777, 0755u);
    // A different inode means that a new file took the name and the old one was not overwritten in
    // place. A process still running the old program keeps its own file.
    EXPECT_NE(after.st_ino, before.st_ino);
    EXPECT_EQ(leftovers(folder(), updates::replacement_prefix), 0u);
}

TEST_F(ReplacePortable, RefusalsLeaveTheProgramAndNoReplacement) {
    // Points at the real program, so a replacement that followed the link would succeed; it has to
    // be refused for being a link.
    auto const link = folder() / "link.AppImage";
    fs::create_symlink(m_program, link);
    struct Case {
        char const* name;
        fs::path program;
        fs::path package;
        bool cancelled;
        char const* text;
    };
    // Each case has one thing wrong and the rest in order, so the expected text names that one
    // cause.
    Case const cases[] = {
        {"a link", link, m_package, false, location_changed},
        {"a missing program", folder() / "gone", m_package, false, location_changed},
        {"a folder", folder(), m_package, false, location_changed},
        {"a missing package", m_program, m_scratch.path() / "none", false, updates::update_invalid},
        {"cancelled", m_program, m_package, true, updates::update_cancelled},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Written in every case, so that a cancel does not carry over to a later one.
        m_cancel = c.cancelled;
        auto const result = updates::replace_portable(c.package, c.program, m_cancel);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().render(), c.text);
        // Looks at the real program even when the case named another path, which also catches a
        // write through the link.
        EXPECT_EQ(*platform::read_file(m_program), "old program");
        EXPECT_EQ(leftovers(folder(), updates::replacement_prefix), 0u);
    }
}

// A stand-in for pkexec: checks dpkg's command line, then, as a user who changes the
// download while the prompt is open would, overwrites every package in the download folder,
// tries to append to what dpkg was given and records the digest of what dpkg reads.
class DebInstall : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(downloads());
        set_exit_code(0);
    }
    // The script leaves with 99 before writing any record if the command line is not the expected
    // one. Otherwise it writes its records first and returns the chosen code last, so a failing
    // code still leaves them behind. The digest is taken after both attempts to change the data.
    // Paths stand in single quotes, so the scratch path must not contain one.
    void set_exit_code(int code) {
        write_file(m_pkexec,
                   "#!/bin/sh\n"
                   "[ \"$1\" = /usr/bin/dpkg ] && [ \"$2\" = --install ] || exit 99\n"
                   "for f in '" +
                       downloads().string() +
                       "'/package-*.deb; do printf changed > \"$f\"; done\n"
                       "printf x >> \"$3\" 2>/dev/null && echo writable > '" +
                       record("write") +
                       "'\n"
                       "sha256sum \"$3\" | cut -d' ' -f1 > '" +
                       record("digest") +
                       "'\n"
                       "printf '%s' \"$3\" > '" +
                       record("path") +
                       "'\n"
                       "exit " +
                       std::to_string(code) + "\n",
                   0755);
    }
    fs::path downloads() const { return m_scratch.path() / "updates"; }
    std::string record(char const* name) const { return (m_scratch.path() / name).string(); }
    // A record that was never written reads as empty text, the same as an empty one.
    std::string recorded(char const* name) const {
        auto text = platform::read_file(record(name));
        return text ? *text : "";
    }
    // The caller has to keep the returned object for as long as the file is needed, because its
    // end removes the file.
    PackageFile package_file(std::string const& bytes) const {
        auto file = MUST(PackageFile::create(downloads(), "deb"));
        MUST(file.write(bytes));
        return file;
    }
    // The digest is in capitals to show that its comparison ignores case. The signature is empty:
    // this step goes by the digest alone.
    Release release(std::string const& bytes) const {
        Release release;
        release.version = "1.0.5";
        release.packages["deb"] = Package{.url = "https://updates.example.org/p.deb",
                                          .size = bytes.size(),
                                          .sha256 = ascii_uppercase(sha256_hex(bytes)),
                                          .signature = ""};
        return release;
    }

    platform::ScratchFolder m_scratch = update_scratch();
    fs::path m_pkexec = m_scratch.path() / "pkexec";
    std::string m_bytes = "a verified package " + std::string(100'000, 'd');
    std::atomic<bool> m_cancel = false;
};

TEST_F(DebInstall, DpkgReadsTheVerifiedBytesWhateverBecomesOfTheDownload) {
    auto const file = package_file(m_bytes);
    auto const result = updates::install_deb_update(release(m_bytes), file, m_pkexec, m_cancel);
    ASSERT_TRUE(result) << result.error().render();
    // The file on disk was really overwritten, so the matching digest below cannot have come from
    // it.
    EXPECT_EQ(*platform::read_file(file.path()), "changed");
    // The line break comes from the script's cut, which ends its line.
    EXPECT_EQ(recorded("digest"), sha256_hex(m_bytes) + "\n");
    // Empty means that appending to the file dpkg was given failed.
    EXPECT_EQ(recorded("write"), "");
    // The path names a descriptor of this process by its id, since /proc/self would mean the child
    // in the child. The descriptor must stay open here until the tool has ended.
    EXPECT_TRUE(recorded("path").starts_with("/proc/" + std::to_string(::getpid()) + "/fd/"));
}

// The path record shows whether the prompt was reached: the three exit code cases leave it, while
// the other three must stop earlier. The changed download has 100,020 bytes where the release says
// 100,019, and is still reported as a checksum mismatch.
TEST_F(DebInstall, RefusalsAndFailuresOfThePackageTool) {
    struct Case {
        char const* name;
        int exit_code;
        std::string bytes;  // of the download; the release names m_bytes
        bool cancelled;
        bool no_prompt;
        char const* text;
        bool prompted;
    };
    Case const cases[] = {
        {"approval refused", 126, m_bytes, false, false, approval_refused, true},
        {"approval impossible", 127, m_bytes, false, false, approval_refused, true},
        {"dpkg failed", 1, m_bytes, false, false, dpkg_failed, true},
        {"a changed download", 0, m_bytes + "!", false, false, updates::update_checksum_mismatch,
         false},
        {"cancelled", 0, m_bytes, true, false, updates::update_cancelled, false},
        {"no prompt", 0, m_bytes, false, true,
         "The administrator prompt could not open. Nothing was installed.", false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the record of the case before, which would look like a prompt in this one.
        // Removing a file that is not there is no error.
        fs::remove(record("path"));
        set_exit_code(c.exit_code);
        m_cancel = c.cancelled;
        auto const file = package_file(c.bytes);
        auto const pkexec = c.no_prompt ? m_scratch.path() / "missing" : m_pkexec;
        // The release always describes m_bytes, while the file holds the bytes of the case.
        auto const result = updates::install_deb_update(release(m_bytes), file, pkexec, m_cancel);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().render(), c.text);
        EXPECT_EQ(fs::exists(record("path")), c.prompted);
    }
    // Relies on the last case having left m_cancel false; with a cancelling case at the end of the
    // table, the cancel might be reported instead.
    Release without_deb;
    EXPECT_EQ(updates::install_deb_update(without_deb, package_file(m_bytes), m_pkexec, m_cancel)
                  .error()
                  .render(),
              updates::update_invalid);
}

}  // namespace
}  // namespace tamsel::testing
