/*
 * Puts a downloaded package in the place of the installed program, in one of two ways.
 * install_deb_update copies it into a sealed memory file, checks that copy, lets pkexec run dpkg
 * on it and turns the exit code into a result. replace_portable writes a full copy beside the
 * program and renames it over the old one, so the program's path never names a half-written file.
 * Both read the cancel flag right before the step that cannot be taken back.
 */
#include "app/updates/package_install.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "app/updates/stale_update_files.h"
#include "app/updates/update_errors.h"
#include "base/digest.h"
#include "platform/file_descriptor.h"
#include "platform/files.h"

namespace tamsel::updates {

namespace fs = std::filesystem;

namespace {

constexpr char const* prompt_failed_text =
    "The administrator prompt could not open. Nothing was installed.";
constexpr char const* approval_refused_text =
    "Administrator approval was cancelled or unavailable. Your current version is still working.";
constexpr char const* dpkg_failed_text =
    "The package installer could not finish. Your open session is still available; use the "
    "download page or your package manager to repair the installation.";
constexpr char const* location_changed_text =
    "The portable application location has changed. Nothing was installed.";
constexpr char const* folder_not_writable_text =
    "This application folder is not writable. Use the download page to update.";
constexpr char const* not_prepared_text =
    "Could not prepare the replacement. Your current version is unchanged.";
constexpr char const* not_replaced_text =
    "Could not replace the application. Your current version is unchanged.";

// The portable copy's blocks; the deb's sealed copy is read in larger ones.
constexpr std::size_t portable_block = 8'192;
constexpr std::size_t sealed_block = 65'536;

// Reads what is there at `offset`, retrying interrupted reads; 0 at the end.
Result<std::size_t> read_at(int descriptor, char* buffer, std::size_t size, off_t offset) {
    for (;;) {
        // pread uses the given offset and ignores the descriptor's own position, which writing has
        // left at the end of the package and of the memory file. A plain read would return 0 there
        // at once.
        auto const got = ::pread(descriptor, buffer, size, offset);
        if (got >= 0)
            return static_cast<std::size_t>(got);
        if (errno != EINTR)
            return failure(os_error(errno));
    }
}

// The package's bytes in a memory file sealed against every change.
Result<platform::FileDescriptor> sealed_copy(int package) {
    // Without MFD_ALLOW_SEALING the memory file would refuse the seals added below.
    platform::FileDescriptor copy(
        ::memfd_create("orvelle-tamsel-update", MFD_CLOEXEC | MFD_ALLOW_SEALING));
    if (!copy.is_open())
        return failure(os_error(errno));
    std::string buffer(sealed_block, '\0');
    // A read may give less than asked, so only 0 ends the loop. A package of 150,000 bytes read in
    // full blocks arrives as 65,536, 65,536 and 18,928.
    for (off_t offset = 0;;) {
        auto const got = TRY(read_at(package, buffer.data(), buffer.size(), offset));
        if (got == 0)
            break;
        TRY(platform::write_all(copy.get(), std::string_view(buffer.data(), got)));
        offset += static_cast<off_t>(got);
    }
    // Sealed only after the last write, since F_SEAL_WRITE refuses later ones. F_SEAL_SEAL fixes
    // the set of seals itself.
    if (::fcntl(copy.get(), F_ADD_SEALS,
                F_SEAL_WRITE | F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0)
        return failure(os_error(errno));
    return copy;
}

// Whether the sealed bytes are the release's package: its size and its digest.
Result<bool> holds_package(int sealed, Package const& package) {
    Digest digest(Digest::Algorithm::Sha256);
    std::string buffer(sealed_block, '\0');
    std::uint64_t count = 0;
    for (;;) {
        // `count` is both the bytes hashed so far and the offset of the next read.
        auto const got =
            TRY(read_at(sealed, buffer.data(), buffer.size(), static_cast<off_t>(count)));
        if (got == 0)
            break;
        digest.update(std::string_view(buffer.data(), got));
        count += got;
    }
    return count == package.size && sha256_matches(package.sha256, digest.finish_hex());
}

// Copies the whole of `from` into `to` in portable blocks.
Result<void> copy_blocks(int from, int to) {
    char buffer[portable_block];
    for (;;) {
        // This reads from the descriptor's current position, so `from` must stand at its start;
        // replace_portable opens the package anew for that reason.
        auto const got = ::read(from, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return failure(os_error(errno));
        if (got == 0)
            return {};
        TRY(platform::write_all(to, std::string_view(buffer, static_cast<std::size_t>(got))));
    }
}

}  // namespace

platform::SpawnOptions dpkg_install_command(fs::path const& pkexec, std::string_view package) {
    // Both programs are started without a shell, so the package path needs no quoting, and dpkg's
    // full path leaves no search through PATH.
    return {.program = pkexec, .arguments = {"/usr/bin/dpkg", "--install", std::string(package)}};
}

Result<void> pkexec_exit_error(int exit_code) {
    if (exit_code == 0)
        return {};
    if (exit_code == 126 || exit_code == 127)
        return failure(approval_refused_text);
    return failure(dpkg_failed_text);
}

Result<void> install_deb_update(Release const& release, PackageFile const& package,
                                fs::path const& pkexec, std::atomic<bool> const& cancel) {
    auto const entry = release.packages.find("deb");
    if (entry == release.packages.end())
        return failure(update_invalid);
    auto const sealed = sealed_copy(package.descriptor());
    if (!sealed)
        return failure(update_invalid);
    auto const same = holds_package(sealed->get(), entry->second);
    // No value means the sealed copy could not be read; a value of false, tested next, means it
    // was read and differs from the release.
    if (!same)
        return failure(update_invalid);
    if (!*same)
        return failure(update_checksum_mismatch);
    TRY(update_cancelled_check(cancel));
    // With process id 4321 and descriptor 9 this gives "/proc/4321/fd/9". It names this process's
    // descriptor because the child's copy closes on exec, so `sealed` has to stay open until wait
    // returns.
    auto const path =
        "/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(sealed->get());
    auto tool = platform::ChildProcess::spawn(dpkg_install_command(pkexec, path));
    if (!tool)
        return failure(prompt_failed_text);
    auto const exit_code = tool->wait();
    if (!exit_code)
        return failure(dpkg_failed_text);
    return pkexec_exit_error(*exit_code);
}

Result<void> replace_portable(fs::path const& package, fs::path const& executable,
                              std::atomic<bool> const& cancel) {
    struct stat link {};
    struct stat program {};
    // lstat looks at the name itself and turns away a symbolic link, because rename would replace
    // the link and not the program behind it. stat then gives the type and the mode used further
    // down.
    if (::lstat(executable.c_str(), &link) != 0 || S_ISLNK(link.st_mode) ||
        ::stat(executable.c_str(), &program) != 0 || !S_ISREG(program.st_mode))
        return failure(location_changed_text);
    auto const folder = executable.parent_path();
    if (folder.empty())
        return failure(update_invalid);

    // The new file sits in the program's own folder because rename cannot move a file from one
    // file system to another.
    auto const replacement_path =
        folder / (std::string(replacement_prefix) + std::to_string(::getpid()) + "-" +
                  platform::random_name(6));
    auto replacement =
        platform::FileDescriptor::open(replacement_path, O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (!replacement)
        return failure(folder_not_writable_text);
    // Deleted on every way out but the rename.
    struct RemoveUnlessKept {
        // A reference, so the path must be declared before the guard: locals are destroyed in
        // reverse order, and the path is then still alive when the destructor uses it.
        fs::path const& path;
        bool kept = false;
        ~RemoveUnlessKept() {
            if (!kept)
                ::unlink(path.c_str());
        }
    } guard{replacement_path};

    {
        auto source = platform::FileDescriptor::open(package, O_RDONLY);
        if (!source)
            return failure(update_invalid);
        if (!copy_blocks(source->get(), replacement->get()))
            return failure(not_prepared_text);
    }
    // The old file's permission bits, so the new program can run as the old one did.
    if (::fchmod(replacement->get(), program.st_mode & 0777) != 0)
        return failure(not_prepared_text);
    // Flushed before the rename, or a crash could leave the program's name on a file whose bytes
    // never reached the disk. The result of close counts too, as a late write error can show up
    // there.
    if (::fsync(replacement->get()) != 0 || !replacement->close())
        return failure(update_invalid);
    TRY(update_cancelled_check(cancel));
    if (::rename(replacement_path.c_str(), executable.c_str()) != 0)
        return failure(not_replaced_text);
    // The replacement's name is gone after the rename, so nothing is left to unlink. The folder
    // flush cannot fail the update, because the new program is already in place.
    guard.kept = true;
    (void)platform::sync_folder(folder);
    return {};
}

}  // namespace tamsel::updates
