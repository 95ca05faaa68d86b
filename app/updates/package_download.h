#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "app/updates/install_update.h"
#include "app/updates/update_errors.h"
#include "app/updates/update_manifest.h"
#include "app/updates/update_source.h"
#include "base/result.h"
#include "platform/file_descriptor.h"

namespace tamsel::updates {

// How long a package download waits for the response head and for each later block.
inline constexpr std::chrono::seconds package_wait_limit{30};

// A downloaded package: "package-{pid}-{six letters or digits}" and the kind's extension in
// the download folder, made new (never an existing file) and open for reading and writing.
// Deleted when its owner goes, unless handed on with release().
class PackageFile {
  public:
    // Fails with "Could not prepare the update download.".
    static Result<PackageFile> create(std::filesystem::path const& folder, std::string_view kind);

    PackageFile(PackageFile&& other) noexcept;
    PackageFile& operator=(PackageFile&&) = delete;
    PackageFile(PackageFile const&) = delete;
    PackageFile& operator=(PackageFile const&) = delete;
    ~PackageFile();

    std::filesystem::path const& path() const { return m_path; }
    int descriptor() const { return m_descriptor.get(); }

    Result<void> write(std::string_view bytes);
    Result<void> flush();

  private:
    PackageFile(std::filesystem::path path, platform::FileDescriptor descriptor)
        : m_path(std::move(path)), m_descriptor(std::move(descriptor)) {}

    std::filesystem::path m_path;  // empty once moved from
    platform::FileDescriptor m_descriptor;
};

// "Update cancelled. Your current version is still available." when the flag is set.
Result<void> update_cancelled_check(std::atomic<bool> const& cancel);

// What a finished body was: its length and its SHA-256 as 64 lower-case digits.
struct StreamedPackage {
    std::uint64_t received = 0;
    std::string sha256;
};

// Streams the package's body into `file`, hashing each block as it arrives, counting it
// against the announced size before it is hashed or written, and sending a "Downloading"
// record after every block. The cancel flag is looked at before the request, every 100 ms
// while waiting and before each block.
Result<StreamedPackage> download_update_stream(
    UpdateSource const& source, Package const& package, std::atomic<bool> const& cancel,
    PackageFile& file, ProgressSink const& progress,
    std::chrono::seconds wait_limit = package_wait_limit);

// Downloads the `kind` package of the release into the download folder and proves it: its
// signature again, its address, its size and its digest (letters of either case). Returns
// the flushed file; on every failure the file is gone and the text says nothing was
// installed.
Result<PackageFile> download_update_package(UpdateSource const& source, Release const& release,
                                            std::string_view kind,
                                            std::filesystem::path const& folder,
                                            std::atomic<bool> const& cancel,
                                            ProgressSink const& progress);

}  // namespace tamsel::updates
