/*
 * Fetches one package of a release into a fresh file and hands it on only once signature, size and
 * digest have passed. download_update_package checks the signature before a file exists, creates
 * the PackageFile, lets download_update_stream fill and hash it, then compares the totals and
 * flushes. The PackageFile unlinks its path when destroyed, so an early return from a later step
 * also removes the partial download. The caller's cancel flag is read throughout.
 */
#include "app/updates/package_download.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "app/updates/stale_update_files.h"
#include "app/updates/update_address.h"
#include "app/updates/update_errors.h"
#include "app/updates/update_http.h"
#include "app/updates/update_signature.h"
#include "base/digest.h"
#include "platform/files.h"

namespace tamsel::updates {

namespace fs = std::filesystem;

namespace {

constexpr char const* not_prepared_text = "Could not prepare the update download.";
constexpr char const* not_saved_text = "Could not save the update download.";
constexpr char const* size_mismatch_text = "The update size does not match. Nothing was installed.";
constexpr char const* no_space_text = "There is not enough space to download the update.";

// A name that another file takes between our choice and the create is chosen again.
constexpr int name_attempts = 8;

// Every kind other than "exe" and "deb" gets the AppImage extension, so a new kind needs its own
// case here.
std::string_view extension(std::string_view kind) {
    if (kind == "exe")
        return ".exe";
    if (kind == "deb")
        return ".deb";
    return ".AppImage";
}

}  // namespace

Result<PackageFile> PackageFile::create(fs::path const& folder, std::string_view kind) {
    for (int attempt = 0; attempt < name_attempts; ++attempt) {
        // For process id 4321 and kind "deb" the name looks like "package-4321-a1b2c3.deb". The id
        // between the dashes is what working_file_process reads back to tell whether the file's
        // maker still runs.
        auto path = folder / (std::string(package_prefix) + std::to_string(::getpid()) + "-" +
                              platform::random_name(6) + std::string(extension(kind)));
        // O_EXCL makes the open fail when the name exists, even as a link, so the download cannot
        // overwrite another file. Mode 0600 keeps other users out.
        auto descriptor = platform::FileDescriptor::open(path, O_RDWR | O_CREAT | O_EXCL, 0600);
        if (descriptor)
            return PackageFile(std::move(path), std::move(*descriptor));
        // Just a taken name is worth another random one; other errors, such as a folder without
        // write permission, end the attempts at once.
        if (errno != EEXIST)
            break;
    }
    return failure(not_prepared_text);
}

PackageFile::PackageFile(PackageFile&& other) noexcept
    : m_path(std::move(other.m_path)), m_descriptor(std::move(other.m_descriptor)) {
    // A moved-from path may keep its text, so it is cleared by hand. Otherwise the old object's
    // destructor would delete the file that the new owner holds.
    other.m_path.clear();
}

PackageFile::~PackageFile() {
    if (!m_path.empty())
        ::unlink(m_path.c_str());
}

Result<void> PackageFile::write(std::string_view bytes) {
    return platform::write_all(m_descriptor.get(), bytes);
}

Result<void> PackageFile::flush() {
    if (::fsync(m_descriptor.get()) != 0)
        return failure(os_error(errno));
    return {};
}

Result<void> update_cancelled_check(std::atomic<bool> const& cancel) {
    if (cancel.load())
        return failure(update_cancelled);
    return {};
}

Result<StreamedPackage> download_update_stream(UpdateSource const& source, Package const& package,
                                               std::atomic<bool> const& cancel, PackageFile& file,
                                               ProgressSink const& progress,
                                               std::chrono::seconds wait_limit) {
    auto const address = TRY(check_update_address(source.base, package.url));
    TRY(update_cancelled_check(cancel));
    Digest digest(Digest::Algorithm::Sha256);
    std::uint64_t received = 0;
    UpdateRequest const request{.url = address.href(),
                                .certificate_authority = source.certificate_authority,
                                .wait_limit = wait_limit,
                                .cancel = &cancel};
    // A return inside the block handler, also one made by TRY, goes to get_from_update_server and
    // not to this function's caller. The outcome is sorted out below from `streamed`.
    auto const streamed =
        get_from_update_server(request, [&](std::string_view block) -> Result<void> {
            TRY(update_cancelled_check(cancel));
            // Added before the comparison: with 1,000 bytes announced and 900 received, a block of
            // 200 makes 1,100 and is refused whole.
            received += block.size();
            // Nothing past the announced size is hashed or written.
            if (received > package.size)
                return failure(size_mismatch_text);
            digest.update(block);
            if (!file.write(block))
                return failure(no_space_text);
            progress({.stage = "Downloading", .received = received, .total = package.size});
            return {};
        });
    if (!streamed) {
        // Cancelled and Stopped keep a precise text, while a server that cannot be reached and a
        // bad status share the general one.
        switch (streamed.error().kind) {
            case UpdateRequestFailure::Kind::Cancelled:
                return failure(update_cancelled);
            case UpdateRequestFailure::Kind::Stopped:
                return failure(streamed.error().error);
            case UpdateRequestFailure::Kind::Unreachable:
            case UpdateRequestFailure::Kind::Status:
                break;
        }
        return failure(update_unreachable);
    }
    // A body that ended early still counts as success here; the caller has to compare `received`
    // with the announced size.
    return StreamedPackage{.received = received, .sha256 = digest.finish_hex()};
}

Result<PackageFile> download_update_package(UpdateSource const& source, Release const& release,
                                            std::string_view kind, fs::path const& folder,
                                            std::atomic<bool> const& cancel,
                                            ProgressSink const& progress) {
    auto const found = release.packages.find(std::string(kind));
    if (found == release.packages.end())
        return failure(update_invalid);
    auto const& package = found->second;
    // The manifest's reader checked this signature already; the package about to be
    // installed is checked again, so nothing between the two can swap it.
    TRY(verify_update_signature(
        source.public_key,
        package_signature_message(release.version, kind, package.url, package.size, package.sha256),
        package.signature));
    std::error_code error;
    // The comma runs create_directories and then tests `error`. Its bool result would not do, as
    // it is false for a folder that already exists.
    if (folder.empty() || (fs::create_directories(folder, error), error))
        return failure(not_prepared_text);
    auto file = TRY(PackageFile::create(folder, kind));
    auto const streamed = TRY(download_update_stream(source, package, cancel, file, progress));
    TRY(update_cancelled_check(cancel));
    // The stream refuses a body that is too long, so the size test here catches a short one, such
    // as 900 bytes of 1,000.
    if (streamed.received != package.size || !sha256_matches(package.sha256, streamed.sha256))
        return failure(update_checksum_mismatch);
    if (!file.flush())
        return failure(not_saved_text);
    // Returned by move, which empties the local path; the local's destructor then leaves the file
    // in place for the new owner.
    return file;
}

}  // namespace tamsel::updates
