// Fuzz target: an instruction file of any content is either given whole, exactly as it is on
// disk, or withheld with one of the known reasons; the walk never fails or hangs on it.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "base/text.h"
#include "engine/assistant/sharing_paths.h"

namespace fs = std::filesystem;
using namespace tamsel::assistant;

namespace {

// Aborts instead of using assert, so the checks also run in builds with NDEBUG, and the fuzzer
// reports the input as a crash.
void require(bool holds, char const* what) {
    if (!holds) {
        std::fprintf(stderr, "instruction file check failed: %s\n", what);
        std::abort();
    }
}

fs::path const& shared_folder() {
    // Made once per process and reused by later inputs; the process id keeps fuzzers running side
    // by side out of each other's folder.
    static fs::path const folder = [] {
        fs::path path =
            fs::temp_directory_path() / ("tamsel-readme-fuzz-" + std::to_string(::getpid()));
        fs::create_directories(path);
        // Needs an existing path, so the folder is created first. It also resolves symbolic links
        // in the temporary path.
        return fs::canonical(path);
    }();
    return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<char const*>(data), size);
    fs::path const& folder = shared_folder();
    // The temporary stream closes at the end of this statement, so the bytes are written out
    // before the walk reads them. Truncating removes the tail of a longer earlier input.
    std::ofstream(folder / "README.md", std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));

    std::vector<fs::path> folders = {folder};
    std::vector<ReadmeEntry> entries;
    std::vector<ReadmeRefusal> refusals;
    std::size_t count = 0;
    auto walked =
        read_instruction_file(folder, SharingRules{folders, {}}, entries, count, refusals);
    require(static_cast<bool>(walked), "the walk succeeds");
    // This also guarantees that refusals has an element when entries is empty, which the else
    // branch relies on.
    require(entries.size() + refusals.size() == 1, "one outcome for the one file");
    if (!entries.empty()) {
        require(entries[0].text == bytes, "the text is given whole");
        require(bytes.size() <= max_instruction_bytes, "within the size limit");
        require(tamsel::is_valid_utf8(bytes), "valid UTF-8");
        // NUL is valid UTF-8, so the check above does not cover it.
        require(bytes.find('\0') == std::string_view::npos, "no NUL");
        require(!bytes.starts_with("%PDF-") && !bytes.starts_with(std::string_view("PK\3\4", 4)),
                "no PDF or ZIP head");
    } else {
        std::string const& reason = refusals[0].reason;
        require(reason == too_large_text || reason == not_readable_text || reason == not_plain_text,
                "a known reason");
    }
    return 0;
}
