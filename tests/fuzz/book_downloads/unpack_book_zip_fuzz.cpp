// Fuzz target: whatever the archive holds, unpacking never crashes, never writes a link,
// and never leaves a file outside its destination.
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/book_downloads/convert/unpack_book_zip.h"

namespace fs = std::filesystem;

namespace {

// Writes each input as an archive into a sandbox folder named after the process, unpacks it into
// "out" beside it, then walks the disk to see what appeared. The checks run whether unpacking
// succeeded or failed, so files left by a failed attempt are judged too.
fs::path sandbox_path() {
    return fs::temp_directory_path() / ("tamsel-unpack-fuzz-" + std::to_string(::getpid()));
}

// Made once per run and removed when the run ends.
fs::path sandbox() {
    static fs::path const folder = [] {
        auto made = sandbox_path();
        fs::remove_all(made);
        fs::create_directories(made);
        // atexit takes a plain function, so the lambda can't capture the folder and works the path
        // out again.
        std::atexit([] { fs::remove_all(sandbox_path()); });
        return made;
    }();
    return folder;
}

void require(bool holds, char const* what, fs::path const& path = {}) {
    if (!holds) {
        std::fprintf(stderr, "unpack check failed: %s %s\n", what, path.c_str());
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    auto root = sandbox();
    auto archive = root / "book.zip";
    auto destination = root / "out";
    {
        // The inner block closes the stream, which flushes the bytes before the archive is read.
        std::ofstream out(archive, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<char const*>(data), static_cast<std::streamsize>(size));
    }
    fs::create_directories(destination);
    std::atomic<bool> cancel{false};
    (void)tamsel::book_downloads::unpack_book_zip(archive, destination, cancel);

    auto const inside = fs::canonical(destination);
    for (auto const& entry : fs::recursive_directory_iterator(destination)) {
        require(!entry.is_symlink(), "a link was written", entry.path());
        auto real = fs::canonical(entry.path());
        // Both paths are canonical, so they compare by real location: a file at out/a/b gives
        // "a/b", while one beside "out" begins with "..".
        auto relative = real.lexically_relative(inside);
        require(!relative.empty() && *relative.begin() != "..", "a file outside", real);
    }
    // An entry named "../x" would land here, where the walk through "out" can't see it.
    for (auto const& entry : fs::directory_iterator(root))
        require(entry.path() == archive || entry.path() == destination,
                "something beside the destination", entry.path());
    // The next input must start from an empty destination, or it would be judged by this one's
    // files.
    fs::remove_all(destination);
    return 0;
}
