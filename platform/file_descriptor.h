#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"

namespace tamsel::platform {

// An open file descriptor, closed when its owner goes. Move-only; a moved-from or default
// value holds nothing (`get()` is -1).
class FileDescriptor {
  public:
    FileDescriptor() = default;
    // Takes ownership of `descriptor` (-1 for none).
    explicit FileDescriptor(int descriptor) : m_descriptor(descriptor) {}
    FileDescriptor(FileDescriptor&& other) noexcept;
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    FileDescriptor(FileDescriptor const&) = delete;
    FileDescriptor& operator=(FileDescriptor const&) = delete;
    ~FileDescriptor();

    // Opens `path` with open(2)'s `flags`; O_CLOEXEC is always added, so no child process
    // inherits the descriptor. The error is the operating-system error text.
    static Result<FileDescriptor> open(std::filesystem::path const& path, int flags,
                                       unsigned mode = 0644);
    // A file in `folder` that has no name and is gone when its descriptor closes
    // (O_TMPFILE), readable and writable.
    static Result<FileDescriptor> unnamed_file(std::filesystem::path const& folder);

    int get() const { return m_descriptor; }
    bool is_open() const { return m_descriptor >= 0; }

    // Closes now and reports what close(2) said, which a writer must check: some file
    // systems report a failed write only there. Closing nothing succeeds.
    Result<void> close();

  private:
    int m_descriptor = -1;
};

// Writes every byte, retrying interrupted and short writes; the error is the
// operating-system error text.
Result<void> write_all(int descriptor, std::string_view bytes);

// Writes what a non-blocking descriptor takes now, retrying interrupted writes; returns the
// number of bytes taken, 0 when the descriptor would block.
Result<std::size_t> write_available(int descriptor, std::string_view bytes);

// Reads from the current position until the end of the file or until `limit` bytes are
// read, retrying interrupted and short reads. Read `limit + 1` to tell whether more than
// `limit` bytes were there.
Result<std::string> read_up_to(int descriptor, std::size_t limit);

// The same from offset 0 with pread(2), whatever the descriptor's position.
Result<std::string> read_from_start(int descriptor, std::size_t limit);

// The size of the open file.
Result<std::uint64_t> descriptor_size(int descriptor);

}  // namespace tamsel::platform
