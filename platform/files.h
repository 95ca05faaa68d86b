#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"

namespace tamsel::platform {

// A temporary file beside its target, created exclusively (O_EXCL). The destructor deletes
// it unless it was persisted, so every failure path cleans up by scope.
class TemporaryFile {
  public:
    // Creates "<folder>/<prefix><12 random characters><suffix>".
    static Result<TemporaryFile> create_unique(std::filesystem::path const& folder,
                                               std::string_view prefix,
                                               std::string_view suffix = "");
    // Creates exactly `path`; fails when it exists already. With Lock::Exclusive the file is
    // also held under an exclusive flock(2) until it is persisted or dropped, which tells
    // `remove_abandoned_temporaries` that its writer is alive.
    enum class Lock { None, Exclusive };
    static Result<TemporaryFile> create_exclusive(std::filesystem::path const& path,
                                                  Lock lock = Lock::None);

    TemporaryFile(TemporaryFile&& other) noexcept;
    TemporaryFile& operator=(TemporaryFile&& other) noexcept;
    TemporaryFile(TemporaryFile const&) = delete;
    TemporaryFile& operator=(TemporaryFile const&) = delete;
    ~TemporaryFile();

    std::filesystem::path const& path() const { return m_path; }

    Result<void> write(std::string_view bytes);
    // Flushes the contents to the disk and closes the descriptor.
    Result<void> sync_and_close();

    enum class Replace { Yes, No };
    // Moves the file over `target` (or, with Replace::No, only when `target` does not exist)
    // and syncs the target's folder. On failure the temporary file is deleted and the error
    // is the operating-system error text.
    Result<void> persist(std::filesystem::path const& target, Replace replace = Replace::Yes) &&;

    // Keeps the file on disk and gives up ownership of it.
    std::filesystem::path release() &&;

  private:
    TemporaryFile(std::filesystem::path path, int descriptor)
        : m_path(std::move(path)), m_descriptor(descriptor) {}
    void discard();

    std::filesystem::path m_path;
    int m_descriptor = -1;
    bool m_owned = true;
};

// Write beside, then replace: the contents go to the exclusive sibling `temporary`, are
// synced, and the temporary file is renamed over `target`; the folder is synced after. An
// existing target is untouched until the rename, and the temporary file is deleted on every
// failure. Errors carry the operating-system error text.
Result<void> replace_file(std::filesystem::path const& target, std::string_view contents,
                          std::filesystem::path const& temporary);

// The same with the temporary file named "<target>.tmp".
Result<void> replace_file(std::filesystem::path const& target, std::string_view contents);

// Syncs a folder so that a rename inside it survives a crash.
Result<void> sync_folder(std::filesystem::path const& folder);

// The whole file as bytes; the error is the operating-system error text. Only a regular file
// is read (links followed): a folder fails with the system's "Is a directory" text, and a
// FIFO, device or socket with `not_regular_file_text`, without waiting for a writer.
Result<std::string> read_file(std::filesystem::path const& path);

inline constexpr char const* not_regular_file_text = "Not a regular file";

// Whether the last step of a path may be a symbolic link.
enum class Links { Follow, Refuse };

// A regular file read up to a limit.
struct LimitedRead {
    std::string bytes;       // the whole file when it fits; empty when it is too large
    bool too_large = false;  // the file holds more than the limit
};

// The file's bytes when they are at most `limit`. It is opened without blocking and its kind
// checked on the open descriptor, so a FIFO, device or socket fails at once with
// `not_regular_file_text` and a folder with the system's "Is a directory" text; with
// Links::Refuse a link fails with the system's text. A file larger than the limit (by its
// size, or because it grew while read) is reported as too large after reading at most
// `limit + 1` bytes. Other errors are the operating-system error text.
Result<LimitedRead> read_regular_file(std::filesystem::path const& path, std::size_t limit,
                                      Links links = Links::Follow);

// Appends `bytes` to the file (created with mode 0644 when missing) in one O_APPEND write
// loop, so that they land at its end even when another program writes it meanwhile, then
// syncs and closes it. The error is the operating-system error text.
Result<void> append_and_sync(std::filesystem::path const& path, std::string_view bytes);

// `count` letters and digits drawn at random, for names of temporary files and folders.
// Not for secrets: the generator is fast, not unpredictable.
std::string random_name(std::size_t count);

// Deletes the temporary files that writers killed before finishing left in `folder`: the
// regular files whose name begins with `prefix` and that no writer holds locked (see
// TemporaryFile::Lock), each with the "-journal" file SQLite keeps beside it, and journals
// whose file is gone. A live writer's file is kept. Returns how many files were deleted;
// entries that vanish or cannot be opened meanwhile are passed over.
Result<std::size_t> remove_abandoned_temporaries(std::filesystem::path const& folder,
                                                 std::string_view prefix);

// Writes all the bytes to the program's standard output, retrying interrupted and short
// writes; the error is the operating-system error text.
Result<void> write_standard_output(std::string_view bytes);

// The size and last-write time of the file a path leads to (links followed), read with one
// status query: the module catalogue asks this of every module file twice a second.
enum class FileKind { Regular, Folder, Other };
struct FileStamp {
    std::uint64_t size = 0;
    std::filesystem::file_time_type modified;
    FileKind kind = FileKind::Regular;
};
// The error is the operating-system error text.
Result<FileStamp> file_stamp(std::filesystem::path const& path);

// Test hooks for the file operations above: the Nth call (counting from 1) of the chosen
// operation, in any thread, fails with EIO. Zero switches a hook off.
namespace fault {
enum class Operation { Write, Sync, Rename };
void fail_nth(Operation operation, int n);
void reset();
}  // namespace fault

}  // namespace tamsel::platform
