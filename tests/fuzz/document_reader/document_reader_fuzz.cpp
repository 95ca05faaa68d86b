// Fuzz targets of the document reader: each feeds the bytes to one reader and requires a
// result or an error message, never a crash. The target is chosen when the file is compiled
// (-DTARGET_PDF, -DTARGET_PICTURE, -DTARGET_ZIP_BOOK, -DTARGET_MIME).
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/document_reader/pdf_access.h"
#include "engine/document_reader/picture.h"
#include "engine/document_reader/saved_page.h"
#include "engine/document_reader/zip_book.h"

using namespace tamsel::document_reader;

namespace {

// Compiles to a fuzz entry point for one reader, picked by a macro; without one the build stops.
// The PDF and zip readers take a path, so their bytes first go through write_file to a scratch
// file in a folder named after the process, while the picture and MIME readers get the bytes in
// memory. Each result passes through require_message, which aborts on a failure whose rendered
// text is empty.
std::filesystem::path scratch_file(char const* name) {
    static std::filesystem::path const folder = [] {
        auto path =
            std::filesystem::temp_directory_path() / ("reader-fuzz-" + std::to_string(::getpid()));
        std::filesystem::create_directories(path);
        return path;
    }();
    return folder / name;
}

// The stream is a temporary that closes at the end of the statement, so the data is on file before
// a reader opens it. Truncation matters because every input reuses the same name.
void write_file(std::filesystem::path const& path, std::uint8_t const* data, std::size_t size) {
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<char const*>(data), size);
}

template <typename T>
void require_message(tamsel::Result<T> const& result) {
    if (!result && result.error().render().empty()) {
        std::fprintf(stderr, "a failure without a message\n");
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
#if defined(TARGET_PDF)
    auto const path = scratch_file("input.pdf");
    write_file(path, data, size);
    auto document = open_pdf(path);
    require_message(document);
    if (!document)
        return 0;
    // At most four pages are read, so a document claiming thousands can't stretch one run; only
    // the first is also rendered.
    std::int32_t const pages = std::min(pdf_page_count(*document), 4);
    for (std::int32_t index = 0; index < pages; ++index) {
        require_message(read_pdf_page_text(*document, index));
        if (index == 0)
            require_message(render_pdf_page(*document, index));
    }
#elif defined(TARGET_PICTURE)
    auto picture = decode_picture(std::string_view(reinterpret_cast<char const*>(data), size));
    require_message(picture);
    if (picture)
        (void)to_rgb8(*picture);
#elif defined(TARGET_ZIP_BOOK)
    auto const path = scratch_file("input.zip");
    write_file(path, data, size);
    // The input's length picks the format: 101 bytes are read as "docx", 100 as "epub". A mutation
    // that adds or drops one byte therefore switches the reader.
    require_message(read_zip_book(path, size % 2 ? "docx" : "epub"));
#elif defined(TARGET_MIME)
    std::string_view const bytes(reinterpret_cast<char const*>(data), size);
    auto message = parse_mime_message(bytes);
    require_message(message);
    if (message) {
        // Both reads are given the same list, which is not cleared between them, so the plain-text
        // read also runs after a failed HTML one.
        std::vector<Page> pages;
        require_message(read_saved_page(*message, "text/html", pages, 0));
        require_message(read_saved_page(*message, "text/plain", pages, 0));
    }
#else
#error "choose a target"
#endif
    return 0;
}
