#include "platform/files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <random>
#include <system_error>
#include <vector>

#include "platform/file_descriptor.h"

namespace tamsel::platform {

namespace fault {
namespace {
std::atomic<int> countdown[3];
}

void fail_nth(Operation operation, int n) {
    countdown[static_cast<int>(operation)] = n;
}

void reset() {
    for (auto& counter : countdown)
        counter = 0;
}

// True when this call of `operation` is the one chosen to fail.
static bool should_fail(Operation operation) {
    auto& counter = countdown[static_cast<int>(operation)];
    int value = counter.load();
    while (value > 0) {
        if (counter.compare_exchange_weak(value, value - 1))
            return value == 1;
    }
    return false;
}
}  // namespace fault

std::string random_name(std::size_t count) {
    static constexpr char alphabet[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    // Seeded from the kernel's random source: the standard library's default is the CPU's
    // seed instruction, which takes some 25 µs a call in a virtual machine.
    thread_local std::mt19937_64 generator{std::random_device("getentropy")()};
    std::uniform_int_distribution<std::size_t> pick(0, sizeof alphabet - 2);
    std::string text;
    for (std::size_t i = 0; i < count; ++i)
        text.push_back(alphabet[pick(generator)]);
    return text;
}

Result<TemporaryFile> TemporaryFile::create_exclusive(std::filesystem::path const& path,
                                                      Lock lock) {
    int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (descriptor < 0)
        return failure(os_error(errno));
    TemporaryFile file(path, descriptor);
    // Nobody else can hold a lock on a file this call has just created, so this does not
    // wait. A cleaner that saw the name first may have taken it: then the name is gone or
    // is another file, and the caller must not write through it.
    if (lock == Lock::Exclusive) {
        if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0)
            return failure(os_error(errno));
        struct stat opened, named;
        if (::fstat(descriptor, &opened) != 0 || ::stat(path.c_str(), &named) != 0 ||
            opened.st_ino != named.st_ino || opened.st_dev != named.st_dev) {
            file.m_owned = false;  // the name is not ours any more
            return failure(os_error(ENOENT));
        }
    }
    return file;
}

Result<TemporaryFile> TemporaryFile::create_unique(std::filesystem::path const& folder,
                                                   std::string_view prefix,
                                                   std::string_view suffix) {
    // A clash with an existing name is retried with new random characters.
    for (int attempt = 0;; ++attempt) {
        auto path = folder / (std::string(prefix) + random_name(12) + std::string(suffix));
        int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (descriptor >= 0)
            return TemporaryFile(std::move(path), descriptor);
        if (errno != EEXIST || attempt >= 100)
            return failure(os_error(errno));
    }
}

TemporaryFile::TemporaryFile(TemporaryFile&& other) noexcept
    : m_path(std::move(other.m_path)), m_descriptor(other.m_descriptor), m_owned(other.m_owned) {
    other.m_descriptor = -1;
    other.m_owned = false;
}

TemporaryFile& TemporaryFile::operator=(TemporaryFile&& other) noexcept {
    if (this != &other) {
        discard();
        m_path = std::move(other.m_path);
        m_descriptor = other.m_descriptor;
        m_owned = other.m_owned;
        other.m_descriptor = -1;
        other.m_owned = false;
    }
    return *this;
}

TemporaryFile::~TemporaryFile() {
    discard();
}

void TemporaryFile::discard() {
    if (m_descriptor >= 0) {
        ::close(m_descriptor);
        m_descriptor = -1;
    }
    if (m_owned && !m_path.empty()) {
        ::unlink(m_path.c_str());
        m_owned = false;
    }
}

Result<void> TemporaryFile::write(std::string_view bytes) {
    if (m_descriptor < 0)
        return failure(os_error(EBADF));
    if (fault::should_fail(fault::Operation::Write))
        return failure(os_error(EIO));
    return write_all(m_descriptor, bytes);
}

Result<void> TemporaryFile::sync_and_close() {
    if (m_descriptor < 0)
        return {};
    if (fault::should_fail(fault::Operation::Sync))
        return failure(os_error(EIO));
    if (::fsync(m_descriptor) != 0)
        return failure(os_error(errno));
    int descriptor = m_descriptor;
    m_descriptor = -1;
    if (::close(descriptor) != 0)
        return failure(os_error(errno));
    return {};
}

Result<void> TemporaryFile::persist(std::filesystem::path const& target, Replace replace) && {
    auto moved = [&]() -> Result<void> {
        TRY(sync_and_close());
        if (fault::should_fail(fault::Operation::Rename))
            return failure(os_error(EIO));
        if (replace == Replace::Yes) {
            if (::rename(m_path.c_str(), target.c_str()) != 0)
                return failure(os_error(errno));
        } else {
            // A hard link fails when the target exists; the temporary name is then removed.
            if (::link(m_path.c_str(), target.c_str()) != 0)
                return failure(os_error(errno));
            ::unlink(m_path.c_str());
        }
        return {};
    }();
    if (!moved) {
        discard();
        return moved;
    }
    m_owned = false;
    auto folder = target.parent_path();
    return sync_folder(folder.empty() ? std::filesystem::path(".") : folder);
}

std::filesystem::path TemporaryFile::release() && {
    if (m_descriptor >= 0) {
        ::close(m_descriptor);
        m_descriptor = -1;
    }
    m_owned = false;
    return std::move(m_path);
}

Result<void> sync_folder(std::filesystem::path const& folder) {
    int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0)
        return failure(os_error(errno));
    int result = ::fsync(descriptor);
    int error_number = errno;
    ::close(descriptor);
    if (result != 0)
        return failure(os_error(error_number));
    return {};
}

Result<void> replace_file(std::filesystem::path const& target, std::string_view contents,
                          std::filesystem::path const& temporary) {
    auto file = TRY(TemporaryFile::create_exclusive(temporary));
    TRY(file.write(contents));
    return std::move(file).persist(target);
}

Result<void> replace_file(std::filesystem::path const& target, std::string_view contents) {
    auto temporary = target;
    temporary += ".tmp";
    return replace_file(target, contents, temporary);
}

Result<void> write_standard_output(std::string_view bytes) {
    return write_all(STDOUT_FILENO, bytes);
}

namespace {

// The file's bytes up to `limit`, or nothing when it holds more.
Result<LimitedRead> read_regular(std::filesystem::path const& path, std::size_t limit,
                                 Links links) {
    // Opened without blocking, so that a FIFO without a writer does not hold the caller; the
    // kind is checked on the open descriptor, so it is the file that is then read.
    int const flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | (links == Links::Refuse ? O_NOFOLLOW : 0);
    auto file = TRY(FileDescriptor::open(path, flags));
    struct stat info;
    if (::fstat(file.get(), &info) != 0)
        return failure(os_error(errno));
    if (S_ISDIR(info.st_mode))
        return failure(os_error(EISDIR));
    if (!S_ISREG(info.st_mode))
        return failure(not_regular_file_text);
    if (static_cast<std::uint64_t>(info.st_size) > limit)
        return LimitedRead{.bytes = {}, .too_large = true};
    auto bytes = TRY(read_up_to(file.get(), limit + 1));
    if (bytes.size() > limit)
        return LimitedRead{.bytes = {}, .too_large = true};
    return LimitedRead{.bytes = std::move(bytes)};
}

}  // namespace

Result<LimitedRead> read_regular_file(std::filesystem::path const& path, std::size_t limit,
                                      Links links) {
    return read_regular(path, std::min(limit, SIZE_MAX - 1), links);
}

Result<std::string> read_file(std::filesystem::path const& path) {
    auto read = TRY(read_regular(path, SIZE_MAX - 1, Links::Follow));
    if (read.too_large)
        return failure(os_error(EFBIG));
    return std::move(read.bytes);
}

Result<void> append_and_sync(std::filesystem::path const& path, std::string_view bytes) {
    auto file = TRY(FileDescriptor::open(path, O_WRONLY | O_APPEND | O_CREAT, 0644));
    TRY(write_all(file.get(), bytes));
    if (::fsync(file.get()) != 0)
        return failure(os_error(errno));
    return file.close();
}

Result<FileStamp> file_stamp(std::filesystem::path const& path) {
    struct stat info;
    if (::stat(path.c_str(), &info) != 0)
        return failure(os_error(errno));
    auto const since_epoch =
        std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec);
    auto const kind = S_ISREG(info.st_mode)   ? FileKind::Regular
                      : S_ISDIR(info.st_mode) ? FileKind::Folder
                                              : FileKind::Other;
    return FileStamp{static_cast<std::uint64_t>(info.st_size),
                     std::chrono::file_clock::from_sys(
                         std::chrono::sys_time<std::chrono::nanoseconds>(since_epoch)),
                     kind};
}

namespace {

constexpr std::string_view journal_suffix = "-journal";

// Deletes `path` and its journal when no writer holds `path` locked. The lock is taken on
// a descriptor of the file itself (not following links), so a live writer's lock is seen
// whatever name this cleaner reached it by; it is held while both names are deleted.
bool remove_if_abandoned(std::filesystem::path const& path) {
    int descriptor =
        ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY);
    if (descriptor < 0)
        return false;
    struct stat info;
    bool removed = false;
    if (::fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode) &&
        ::flock(descriptor, LOCK_EX | LOCK_NB) == 0) {
        removed = ::unlink(path.c_str()) == 0;
        auto journal = path;
        journal += journal_suffix;
        ::unlink(journal.c_str());
    }
    ::close(descriptor);
    return removed;
}

}  // namespace

Result<std::size_t> remove_abandoned_temporaries(std::filesystem::path const& folder,
                                                 std::string_view prefix) {
    namespace fs = std::filesystem;
    std::error_code error;
    fs::directory_iterator listing(folder, error);
    if (error) {
        if (error == std::errc::no_such_file_or_directory)
            return std::size_t{0};
        return failure(os_error(error.value()));
    }
    std::vector<fs::path> files, journals;
    for (; listing != fs::directory_iterator(); listing.increment(error)) {
        if (error)
            return failure(os_error(error.value()));
        std::string const name = listing->path().filename().native();
        if (!name.starts_with(prefix))
            continue;
        (name.ends_with(journal_suffix) ? journals : files).push_back(listing->path());
    }
    std::size_t removed = 0;
    for (auto const& file : files)
        removed += remove_if_abandoned(file) ? 1 : 0;
    // A journal whose file is gone belongs to no writer: SQLite opens a journal only beside
    // its open database file.
    for (auto const& journal : journals) {
        auto file = journal.native();
        file.resize(file.size() - journal_suffix.size());
        struct stat info;
        if (::lstat(file.c_str(), &info) != 0 && errno == ENOENT && ::unlink(journal.c_str()) == 0)
            ++removed;
    }
    return removed;
}

}  // namespace tamsel::platform
