/*
 * Turns one request into numbered pages of text, choosing a reader by file name and holding the
 * summed text to one limit. Text, picture, book and saved-page files go to a reader that returns
 * all their pages in one call. A PDF runs through a loop instead: each page comes from its cache
 * record if that reads back, otherwise from the page's own text or from recognition of its
 * rendered picture, and is then stored. The loop's order matters: options are compared first, the
 * page is stored before it is counted, and progress is written last.
 */
#include "engine/document_reader/read_document.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <system_error>

#include "base/text.h"
#include "engine/document_reader/options.h"
#include "engine/document_reader/pdf_access.h"
#include "engine/document_reader/picture.h"
#include "engine/document_reader/saved_page.h"
#include "engine/document_reader/stored_options_check.h"
#include "engine/document_reader/text_recognition.h"
#include "engine/document_reader/text_utilities.h"
#include "engine/document_reader/zip_book.h"
#include "platform/file_descriptor.h"
#include "platform/files.h"

namespace tamsel::document_reader {
namespace {

namespace fs = std::filesystem;

constexpr char const* too_much_text = "Extracted text exceeds the reading limit";

// Seconds between 1601-01-01 and 1970-01-01, the epochs of the two time counts.
constexpr std::uint64_t seconds_1601_to_1970 = 11644473600;

// Splits at form feeds and numbers the parts from 1: "a\fb" gives page 1 "a" and page 2 "b". The
// result is never empty: empty text gives one empty page, and a form feed at the end adds an empty
// last page.
std::vector<Page> text_pages(std::string const& text) {
    std::vector<Page> pages;
    std::size_t start = 0;
    while (true) {
        auto const feed = text.find('\f', start);
        pages.push_back(
            {static_cast<std::uint32_t>(pages.size() + 1),
             text.substr(start, feed == std::string::npos ? std::string::npos : feed - start),
             false});
        if (feed == std::string::npos)
            return pages;
        start = feed + 1;
    }
}

// The README test looks at the raw bytes, before decoding, because a README is chosen by name
// alone and may hold anything. A NUL byte also turns away ASCII text stored as UTF-16.
Result<std::vector<Page>> read_text_document(fs::path const& path, bool readme, bool html) {
    auto const bytes = TRY(read_bounded_file(path));
    if (readme && (bytes.find('\0') != std::string::npos || bytes.starts_with("%PDF-") ||
                   bytes.starts_with("PK\x03\x04")))
        return failure("README instructions must be plain text");
    std::string text = decode_document_text(bytes);
    // Converted before the split, so form feeds are looked for in the resulting text and not in
    // the markup.
    if (html)
        text = html_to_text(text);
    return text_pages(text);
}

Result<std::vector<Page>> read_picture_document(fs::path const& path, Options const& options) {
    auto const bytes = TRY(
        read_file_within(path, picture_memory_limit, "Picture memory exceeds the reading limit"));
    // Created before decoding, so a recognizer that cannot be set up fails the request before the
    // picture's memory is spent.
    auto recognizer = TRY(create_text_recognizer(options));
    auto const picture = TRY(decode_picture(bytes));
    auto text = TRY(recognize_picture(recognizer, picture));
    return std::vector<Page>{{1, std::move(text), true}};
}

// Writes the zero-based index as decimal digits, so "0" stands for a finished first page.
Result<void> write_progress(fs::path const& scratch, std::uint32_t index) {
    std::string const text = std::to_string(index);
    auto const file = scratch / "progress";
    // Written over in place and cut to its length, never emptied first: a file truncated to
    // nothing has its new contents flushed when it is closed (ext4 does so for files that are
    // replaced this way), which cost a disk wait for every page.
    auto progress = TRY(platform::FileDescriptor::open(file, O_WRONLY | O_CREAT | O_NONBLOCK));
    TRY(platform::write_all(progress.get(), text));
    TRY(progress.close());
    std::error_code error;
    // Needed when the old content was longer: writing "0" over "12" leaves "02", and cutting to
    // one byte gives "0".
    fs::resize_file(file, text.size(), error);
    if (error)
        return failure(os_error(error.value()));
    return {};
}

// A page file is written beside and renamed over "{n}.json", so that a run stopped while
// writing leaves no half page under the page's name. Nothing is synced: the cache is read
// back only by later runs, which check each file as they read it (see `cached_page`), so a
// page lost or torn by a crash is read from the document again instead of 600 syncs a
// 300-page document.
Result<void> store_cached_page(fs::path const& key_folder, Page const& page) {
    auto const target = key_folder / (std::to_string(page.number) + ".json");
    auto const temporary = key_folder / (std::to_string(page.number) + ".new");
    // A lambda called at once, so that an early return from TRY leaves only the lambda and the
    // temporary file is still removed below.
    auto written = [&]() -> Result<void> {
        auto out = TRY(platform::FileDescriptor::open(temporary, O_WRONLY | O_CREAT | O_TRUNC));
        TRY(platform::write_all(out.get(), write_page_record(page)));
        // Closed before the rename, so an error reported on closing keeps the file from getting
        // its final name.
        TRY(out.close());
        std::error_code error;
        fs::rename(temporary, target, error);
        if (error)
            return failure(os_error(error.value()));
        return {};
    }();
    if (!written) {
        // A failed removal is ignored so that the caller gets the first error.
        std::error_code ignored;
        fs::remove(temporary, ignored);
    }
    return written;
}

// The cached record in `file`, or nothing when the page has no cache file or its file does
// not read back as a page record (torn by a crash, or damaged).
std::optional<Page> cached_page(fs::path const& file) {
    // With an error code, exists() answers false instead of throwing, so a file that cannot be
    // examined counts as not cached.
    std::error_code error;
    if (!fs::exists(file, error))
        return std::nullopt;
    auto text = read_bounded_file(file);
    if (!text)
        return std::nullopt;
    auto page = read_page_record(*text);
    if (!page)
        return std::nullopt;
    return std::move(*page);
}

// Blank text needs recognition even when no picture was found. Otherwise both conditions must
// hold: with a picture, 79 characters need it and 80 do not; without one, short text is kept.
bool needs_recognition(PdfPageText const& page) {
    if (trim(page.text).empty())
        return true;
    return page.has_picture && character_count(page.text) < short_page_characters;
}

// Takes over the sample buffer instead of copying it; four channels match the red, green, blue and
// alpha of a page picture.
Picture as_picture(PagePicture&& page) {
    return Picture{page.width, page.height, 4, Picture::Sample::U8, std::move(page.samples)};
}

Result<std::vector<Page>> read_pdf_document(Request const& request) {
    fs::path const path = request.path;
    auto document = TRY(open_pdf(path));
    if (pdf_page_count(document) < 1)
        return failure("Document has no pages");

    struct stat status {};
    if (::stat(path.c_str(), &status) != 0)
        return failure(os_error(errno));
    // Whole seconds become 100-nanosecond units and the rest is rounded down: 0 s and 250 ns give
    // 116444736000000000 + 2. A time before 1970 is negative, but the unsigned sum wraps back to
    // the right value: -1 gives 11644473599 seconds.
    std::uint64_t const intervals =
        (static_cast<std::uint64_t>(status.st_mtim.tv_sec) + seconds_1601_to_1970) * 10000000u +
        static_cast<std::uint64_t>(status.st_mtim.tv_nsec) / 100u;
    // Size, time and recognition choice are part of the folder, so a changed file or other
    // languages do not pick up pages stored under the old values.
    auto const key_folder =
        page_cache_folder(request.cache, request.path, static_cast<std::uint64_t>(status.st_size),
                          intervals, request.options.recognition, request.options.languages);
    std::error_code error;
    fs::create_directories(key_folder, error);
    if (error)
        return failure(os_error(error.value()));

    StoredOptionsCheck options_check(request.cache, request.options);
    // Filled by the first page that needs recognition and reused by later ones; a PDF served from
    // the cache or from its own text creates none.
    std::optional<TextRecognizer> recognizer;
    std::vector<Page> pages;
    std::size_t total = 0;
    auto const count = static_cast<std::uint32_t>(pdf_page_count(document));
    for (std::uint32_t index = 0; index < count; ++index) {
        std::uint32_t const number = index + 1;
        TRY(options_check.check());
        Page page;
        if (auto cached = cached_page(key_folder / (std::to_string(number) + ".json"))) {
            page = std::move(*cached);
        } else {
            auto extracted = TRY(read_pdf_page_text(document, index));
            // With recognition on, the recognised text replaces the extracted text. With it off, a
            // blank page fails the whole document, while a short one, such as 30 characters beside
            // an image, keeps its own text.
            if (needs_recognition(extracted) && request.options.recognition) {
                if (!recognizer)
                    recognizer.emplace(TRY(create_text_recognizer(request.options)));
                auto picture = TRY(render_pdf_page(document, index));
                page = {number, TRY(recognize_picture(*recognizer, as_picture(std::move(picture)))),
                        true};
            } else if (needs_recognition(extracted) && trim(extracted.text).empty()) {
                return failure("Text recognition is turned off for page pictures");
            } else {
                page = {number, std::move(extracted.text), false};
            }
            // Stored before the total is checked, so even the page that passes the limit is in the
            // cache for a later run.
            TRY(store_cached_page(key_folder, page));
        }
        // Counts UTF-8 bytes, cached pages included, and stops at the first page over the limit; a
        // total of exactly 33554432 passes.
        total += page.text.size();
        if (total > extracted_text_limit)
            return failure(too_much_text);
        pages.push_back(std::move(page));
        TRY(write_progress(request.scratch, index));
    }
    return pages;
}

// The README test comes first, so "readme.pdf" is read as text and refused if it really holds a
// PDF. The kinds compare in lower case because document_extension lowers them.
Result<std::vector<Page>> read_by_kind(Request const& request) {
    fs::path const path = request.path;
    if (is_readme_name(path))
        return read_text_document(path, true, false);
    auto const extension = document_extension(path);
    if (!extension || extension->empty())
        return failure("Not supported file kind");
    std::string const& kind = *extension;
    if (kind == "pdf")
        return read_pdf_document(request);
    if (kind == "png" || kind == "jpg" || kind == "jpeg" || kind == "tif" || kind == "tiff" ||
        kind == "bmp")
        return read_picture_document(path, request.options);
    if (kind == "epub" || kind == "docx")
        return read_zip_book(path, kind);
    if (kind == "mht" || kind == "mhtml")
        return read_saved_page_file(path);
    if (kind == "txt" || kind == "md")
        return read_text_document(path, false, false);
    if (kind == "htm" || kind == "html")
        return read_text_document(path, false, true);
    return failure("Not supported file kind: " + kind);
}

}  // namespace

Result<std::vector<Page>> read_document(Request const& request) {
    auto pages = TRY(read_by_kind(request));
    // For a PDF this repeats the loop's check; the other kinds arrive with all their pages already
    // built.
    std::size_t total = 0;
    for (auto const& page : pages)
        total += page.text.size();
    if (total > extracted_text_limit)
        return failure(too_much_text);
    return pages;
}

}  // namespace tamsel::document_reader
