#include "platform/file_descriptor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace tamsel::platform {

namespace {

// The first buffer of a read whose size is not known: large enough for most files of this
// program, small enough that a pipe's few bytes do not cost a large allocation.
constexpr std::size_t first_read_buffer = 65536;

// The buffer to start a read with: the file's own size (and one byte to see its end) when
// it is a regular file, else a modest first buffer, never more than `limit`.
std::size_t first_buffer_size(int descriptor, std::size_t limit) {
    struct stat info {};
    if (::fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode) && info.st_size >= 0) {
        auto const wanted = static_cast<std::uint64_t>(info.st_size) + 1;
        return static_cast<std::size_t>(std::min<std::uint64_t>(wanted, limit));
    }
    return std::min(limit, first_read_buffer);
}

// Reads with `read_at(buffer, count, offset)` (read(2) or pread(2)) until the end or `limit`.
template <typename ReadAt>
Result<std::string> read_loop(int descriptor, std::size_t limit, ReadAt read_at) {
    std::string bytes(first_buffer_size(descriptor, limit), '\0');
    std::size_t filled = 0;
    while (filled < limit) {
        if (filled == bytes.size())
            bytes.resize(std::min(limit, std::max(bytes.size() * 2, first_read_buffer)));
        ssize_t const got = read_at(bytes.data() + filled, bytes.size() - filled, filled);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return failure(os_error(errno));
        }
        if (got == 0)
            break;
        filled += static_cast<std::size_t>(got);
    }
    bytes.resize(filled);
    return bytes;
}

}  // namespace

FileDescriptor::FileDescriptor(FileDescriptor&& other) noexcept : m_descriptor(other.m_descriptor) {
    other.m_descriptor = -1;
}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
        m_descriptor = other.m_descriptor;
        other.m_descriptor = -1;
    }
    return *this;
}

FileDescriptor::~FileDescriptor() {
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

Result<FileDescriptor> FileDescriptor::open(std::filesystem::path const& path, int flags,
                                            unsigned mode) {
    int const descriptor = ::open(path.c_str(), flags | O_CLOEXEC, static_cast<mode_t>(mode));
    if (descriptor < 0)
        return failure(os_error(errno));
    return FileDescriptor(descriptor);
}

Result<FileDescriptor> FileDescriptor::unnamed_file(std::filesystem::path const& folder) {
    return open(folder, O_TMPFILE | O_RDWR, 0600);
}

Result<void> FileDescriptor::close() {
    if (m_descriptor < 0)
        return {};
    int const descriptor = m_descriptor;
    m_descriptor = -1;
    // Linux frees the descriptor even when close(2) fails, so it is never retried.
    if (::close(descriptor) != 0)
        return failure(os_error(errno));
    return {};
}

Result<void> write_all(int descriptor, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t const written = ::write(descriptor, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return failure(os_error(errno));
        }
        if (written == 0)
            return failure(os_error(EIO));
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

Result<std::size_t> write_available(int descriptor, std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t const written = ::write(descriptor, bytes.data() + done, bytes.size() - done);
        if (written > 0) {
            done += static_cast<std::size_t>(written);
            continue;
        }
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        return failure(os_error(written < 0 ? errno : EIO));
    }
    return done;
}

Result<std::string> read_up_to(int descriptor, std::size_t limit) {
    return read_loop(descriptor, limit, [descriptor](char* buffer, std::size_t count, std::size_t) {
        return ::read(descriptor, buffer, count);
    });
}

Result<std::string> read_from_start(int descriptor, std::size_t limit) {
    return read_loop(descriptor, limit,
                     [descriptor](char* buffer, std::size_t count, std::size_t offset) {
                         return ::pread(descriptor, buffer, count, static_cast<off_t>(offset));
                     });
}

Result<std::uint64_t> descriptor_size(int descriptor) {
    struct stat info {};
    if (::fstat(descriptor, &info) != 0)
        return failure(os_error(errno));
    return static_cast<std::uint64_t>(info.st_size);
}

}  // namespace tamsel::platform
