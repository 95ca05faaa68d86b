#include "engine/document_reader/read_document.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unicode/unistr.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "base/text.h"
#include "engine/document_reader/pdf_access.h"
#include "engine/document_reader/picture.h"
#include "engine/document_reader/saved_page.h"
#include "engine/document_reader/text_recognition.h"
#include "engine/document_reader/text_utilities.h"
#include "engine/document_reader/zip_book.h"
#include "engine/documents/library_database.h"
#include "engine/library/sqlite.h"
#include "platform/files.h"

namespace tamsel::document_reader {
namespace {

namespace fs = std::filesystem;

constexpr char const* too_much_text = "Extracted text exceeds the reading limit";

// Seconds between 1601-01-01 and 1970-01-01, the epochs of the two time counts.
constexpr std::uint64_t seconds_1601_to_1970 = 11644473600;

std::string digest(EVP_MD const* algorithm, std::string_view first, std::string_view second = {}) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    EVP_DigestInit_ex(context, algorithm, nullptr);
    EVP_DigestUpdate(context, first.data(), first.size());
    EVP_DigestUpdate(context, second.data(), second.size());
    EVP_DigestFinal_ex(context, out, &length);
    EVP_MD_CTX_free(context);
    return std::string(reinterpret_cast<char const*>(out), length);
}

std::string hex(std::string_view bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char const c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// A name-based version-5 UUID in the URL namespace.
std::string url_uuid_v5(std::string_view name) {
    static constexpr unsigned char url_namespace[16] = {0x6b, 0xa7, 0xb8, 0x11, 0x9d, 0xad,
                                                        0x11, 0xd1, 0x80, 0xb4, 0x00, 0xc0,
                                                        0x4f, 0xd4, 0x30, 0xc8};
    std::string hash = digest(
        EVP_sha1(), std::string_view(reinterpret_cast<char const*>(url_namespace), 16), name);
    hash.resize(16);
    hash[6] = static_cast<char>((hash[6] & 0x0F) | 0x50);
    hash[8] = static_cast<char>((hash[8] & 0x3F) | 0x80);
    std::string const digits = hex(hash);
    return digits.substr(0, 8) + "-" + digits.substr(8, 4) + "-" + digits.substr(12, 4) + "-" +
           digits.substr(16, 4) + "-" + digits.substr(20);
}

std::string unicode_lowercase(std::string_view text) {
    auto unicode = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    std::string out;
    unicode.toLower().toUTF8String(out);
    return out;
}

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

Result<std::vector<Page>> read_text_document(fs::path const& path, bool readme, bool html) {
    auto const bytes = TRY(read_bounded_file(path));
    if (readme && (bytes.find('\0') != std::string::npos || bytes.starts_with("%PDF-") ||
                   bytes.starts_with("PK\x03\x04")))
        return failure("README instructions must be plain text");
    std::string text = decode_document_text(bytes);
    if (html)
        text = html_to_text(text);
    return text_pages(text);
}

Result<std::vector<Page>> read_picture_document(fs::path const& path, Options const& options) {
    auto const bytes = TRY(
        read_file_within(path, picture_memory_limit, "Picture memory exceeds the reading limit"));
    auto recognizer = TRY(create_text_recognizer(options));
    auto const picture = TRY(decode_picture(bytes));
    auto text = TRY(recognize_picture(recognizer, picture));
    return std::vector<Page>{{1, std::move(text), true}};
}

// The stored library options differ from the ones the run began with. No database, or no
// stored options, is no difference.
Result<void> check_stored_options(fs::path const& cache, Options const& options) {
    if (!cache.has_parent_path() || cache.parent_path() == cache)
        return failure("Missing library folder");
    auto const database_path = cache.parent_path() / library_file_name;
    std::error_code error;
    if (!fs::exists(database_path, error))
        return {};
    auto database = TRY(sqlite::Database::open(database_path, sqlite::Database::Access::ReadOnly));
    sqlite3_busy_timeout(database.handle(), library_busy_timeout_ms);
    auto statement = TRY(database.prepare("SELECT value FROM settings WHERE id=1"));
    if (!TRY(statement.step()))
        return {};
    auto const stored = TRY(Options::from_json(TRY(statement.text(0))));
    if (!(stored == options))
        return failure("Indexing settings changed; reading paused at the last completed page");
    return {};
}

Result<void> write_progress(fs::path const& scratch, std::uint32_t index) {
    std::string const text = std::to_string(index);
    auto const file = scratch / "progress";
    int const descriptor =
        ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0644);
    if (descriptor < 0)
        return failure(os_error(errno));
    ssize_t const written = ::write(descriptor, text.data(), text.size());
    int const write_error = errno;
    ::close(descriptor);
    if (written != static_cast<ssize_t>(text.size()))
        return failure(os_error(written < 0 ? write_error : EIO));
    return {};
}

Result<void> store_cached_page(fs::path const& key_folder, Page const& page) {
    auto const target = key_folder / (std::to_string(page.number) + ".json");
    auto const temporary = key_folder / (std::to_string(page.number) + ".new");
    std::error_code ignored;
    fs::remove(temporary, ignored);  // left by a run that was stopped while writing
    return platform::replace_file(target, write_page_record(page), temporary);
}

bool needs_recognition(PdfPageText const& page) {
    if (trim(page.text).empty())
        return true;
    return page.has_picture && character_count(page.text) < short_page_characters;
}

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
    std::uint64_t const intervals =
        (static_cast<std::uint64_t>(status.st_mtim.tv_sec) + seconds_1601_to_1970) * 10000000u +
        static_cast<std::uint64_t>(status.st_mtim.tv_nsec) / 100u;
    auto const key_folder =
        page_cache_folder(request.cache, request.path, static_cast<std::uint64_t>(status.st_size),
                          intervals, request.options.recognition, request.options.languages);
    std::error_code error;
    fs::create_directories(key_folder, error);
    if (error)
        return failure(os_error(error.value()));

    std::optional<TextRecognizer> recognizer;
    std::vector<Page> pages;
    std::size_t total = 0;
    auto const count = static_cast<std::uint32_t>(pdf_page_count(document));
    for (std::uint32_t index = 0; index < count; ++index) {
        std::uint32_t const number = index + 1;
        TRY(check_stored_options(request.cache, request.options));
        Page page;
        auto const cached = key_folder / (std::to_string(number) + ".json");
        if (fs::exists(cached, error)) {
            page = TRY(read_page_record(TRY(read_bounded_file(cached))));
        } else {
            auto extracted = TRY(read_pdf_page_text(document, index));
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
            TRY(store_cached_page(key_folder, page));
        }
        total += page.text.size();
        if (total > extracted_text_limit)
            return failure(too_much_text);
        pages.push_back(std::move(page));
        TRY(write_progress(request.scratch, index));
    }
    return pages;
}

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

bool is_readme_name(fs::path const& path) {
    if (!path.has_filename())
        return false;
    std::string const name = ascii_lowercase(to_valid_utf8(path.filename().native()));
    return name == "readme" || (name.size() > 6 && name.starts_with("readme."));
}

std::optional<std::string> document_extension(fs::path const& path) {
    std::string const name = path.filename().native();
    auto const dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || name == "..")
        return std::nullopt;
    std::string_view const extension = std::string_view(name).substr(dot + 1);
    if (!is_valid_utf8(extension))
        return std::string();
    return unicode_lowercase(extension);
}

fs::path page_cache_document_folder(fs::path const& cache_root, std::string const& document_path) {
    return cache_root / url_uuid_v5(document_path);
}

fs::path page_cache_folder(fs::path const& cache_root, std::string const& document_path,
                           std::uint64_t size, std::uint64_t modified_intervals, bool recognition,
                           std::string const& languages) {
    std::string const key = "native-v1:" + std::to_string(size) +
                            ":SystemTime { intervals: " + std::to_string(modified_intervals) +
                            " }:" + (recognition ? "true" : "false") + ":" + languages;
    return cache_root / url_uuid_v5(document_path) / hex(digest(EVP_sha256(), key));
}

Result<std::vector<Page>> read_document(Request const& request) {
    auto pages = TRY(read_by_kind(request));
    std::size_t total = 0;
    for (auto const& page : pages)
        total += page.text.size();
    if (total > extracted_text_limit)
        return failure(too_much_text);
    return pages;
}

}  // namespace tamsel::document_reader
