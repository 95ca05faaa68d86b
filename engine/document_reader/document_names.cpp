// The names and places of documents: which files are READMEs, a file's kind, and the page
// cache folders. Apart from the readers, so that what only names documents does not bring
// the readers' libraries with it.
#include <unicode/unistr.h>

#include "base/digest.h"
#include "base/text.h"
#include "base/uuid.h"
#include "engine/document_reader/read_document.h"

namespace tamsel::document_reader {
namespace {

namespace fs = std::filesystem;

std::string unicode_lowercase(std::string_view text) {
    auto unicode = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    std::string out;
    unicode.toLower().toUTF8String(out);
    return out;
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
    return cache_root / url_name_uuid(document_path);
}

fs::path page_cache_folder(fs::path const& cache_root, std::string const& document_path,
                           std::uint64_t size, std::uint64_t modified_intervals, bool recognition,
                           std::string const& languages) {
    std::string const key = "native-v1:" + std::to_string(size) +
                            ":SystemTime { intervals: " + std::to_string(modified_intervals) +
                            " }:" + (recognition ? "true" : "false") + ":" + languages;
    return cache_root / url_name_uuid(document_path) / sha256_hex(key);
}

}  // namespace tamsel::document_reader
