// The names and places of documents: which files are READMEs, a file's kind, and the page
// cache folders. Apart from the readers, so that what only names documents does not bring
// the readers' libraries with it.
#include <openssl/evp.h>
#include <unicode/unistr.h>

#include "base/text.h"
#include "engine/document_reader/read_document.h"

namespace tamsel::document_reader {
namespace {

namespace fs = std::filesystem;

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

}  // namespace tamsel::document_reader
