// Fuzz target: the two checksum-list readers must neither crash nor hang on any bytes, and
// what they find must be what their rules say; verifying a list inside a small unpacked book
// either passes or fails with a message, and never passes a name that leaves the book.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "app/book_downloads/checksum_list.h"
#include "app/book_downloads/convert/convert_book.h"

using namespace tamsel::book_downloads;
namespace fs = std::filesystem;

namespace {

void require(bool holds, char const* what) {
    if (!holds) {
        std::fprintf(stderr, "checksum list check failed: %s\n", what);
        std::abort();
    }
}

void write(fs::path const& file, std::string_view bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A small unpacked book of this process's own: two books, one in a sub-folder, and the
// list under test beside them. A file outside it shows a name that climbs out.
fs::path book_folder() {
    static fs::path const root = [] {
        auto folder =
            fs::temp_directory_path() / ("tamsel-fuzz-checksums-" + std::to_string(::getpid()));
        fs::create_directories(folder / "book" / "sub");
        write(folder / "outside.usfm", "\\id OBA\n");
        write(folder / "book" / "01-GEN.usfm", "\\id GEN\n\\c 1\n\\v 1 In the beginning\n");
        write(folder / "book" / "sub" / "02-EXO.usfm", "\\id EXO\n");
        return folder;
    }();
    return root;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    std::string_view const text(reinterpret_cast<char const*>(data), size);

    // The source's list: the checksum found is the text before the first pair of spaces of a
    // line whose trimmed name is the file.
    for (std::string_view file : {"01-GEN.usfm", "bibles/kjv.bible", ""}) {
        if (auto found = listed_checksum(text, file)) {
            require(found->find('\n') == std::string::npos, "a checksum is one line's");
            require(text.find(*found + "  ") != std::string_view::npos,
                    "the checksum stands before a pair of spaces");
        }
    }

    auto const entries = read_archive_checksums(text);
    for (auto const& entry : entries) {
        require(is_sha256_text(entry.digest), "an entry's digest is 64 hexadecimal digits");
        require(!entry.name.starts_with('*'), "the name's leading '*' is removed");
        require(entry.name.find('\n') == std::string::npos, "a name is one line's");
    }

    auto const root = book_folder() / "book";
    auto const list = root / "signature.txt.asc";
    write(list, text);
    auto const verified = verify_checksum_list(root, {root / "01-GEN.usfm", list});
    if (!verified) {
        require(!verified.error().message().empty(), "a failure has a message");
    } else {
        require(!entries.empty(), "a list without an entry does not pass");
        for (auto const& entry : entries) {
            std::error_code error;
            auto const named = fs::canonical(root / entry.name, error);
            require(!error, "every listed file exists");
            auto const canonical_root = fs::canonical(root);
            require(std::mismatch(canonical_root.begin(), canonical_root.end(), named.begin(),
                                  named.end())
                            .first == canonical_root.end(),
                    "every listed file lies inside the book");
        }
    }
    return 0;
}
