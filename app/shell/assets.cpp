/*
 * Answers a page's request for a file from the compressed asset table. serve_asset turns the
 * requested path into a few candidate names, takes the first one the table holds and decompresses
 * it into a string of its own. The body therefore no longer needs the stored bytes when their
 * pages are released. The content type and the policy follow from the entry found, not from the
 * path asked for.
 */
#include "app/shell/assets.h"

#include <algorithm>
#include <array>

#include <brotli/decode.h>

#include "base/text.h"
#include "platform/resident_pages.h"

namespace tamsel::shell {

namespace {

struct ContentType {
    std::string_view extension;
    std::string_view type;
};

// Compared as endings, case and all. Each begins with its dot and none is the ending of another,
// so "a.mjs" does not match ".js" and the order does not matter.
constexpr std::array content_types{
    ContentType{".html", "text/html; charset=utf-8"},
    ContentType{".js", "text/javascript; charset=utf-8"},
    ContentType{".mjs", "text/javascript; charset=utf-8"},
    ContentType{".css", "text/css; charset=utf-8"},
    ContentType{".svg", "image/svg+xml"},
    ContentType{".png", "image/png"},
    ContentType{".ico", "image/x-icon"},
    ContentType{".json", "application/json"},
    ContentType{".ttf", "font/ttf"},
    ContentType{".otf", "font/otf"},
    ContentType{".woff", "font/woff"},
    ContentType{".woff2", "font/woff2"},
    ContentType{".wasm", "application/wasm"},
};

// From the first stored byte of the table to the last, which the build lays out one file
// after another.
std::span<unsigned char const> stored_bytes(AssetTable const& table) {
    // Null means that no entry was seen yet, so an empty table gives an empty span.
    unsigned char const* first = nullptr;
    unsigned char const* end = nullptr;
    // Takes the lowest start and the highest end, so the entries may come in any order: 50 bytes
    // at offset 100 and 100 bytes at offset 0 give 0 to 150.
    for (auto const& entry : table.entries()) {
        if (first == nullptr || entry.stored.data() < first)
            first = entry.stored.data();
        if (end == nullptr || entry.stored.data() + entry.stored.size() > end)
            end = entry.stored.data() + entry.stored.size();
    }
    return {first, end};
}

}  // namespace

// Looks for the exact path, leading slash included. The result points into the table's own
// entries, and is null when none matches.
AssetEntry const* AssetTable::find(std::string_view path) const {
    auto found = std::find_if(m_entries.begin(), m_entries.end(),
                              [&](AssetEntry const& entry) { return entry.path == path; });
    return found == m_entries.end() ? nullptr : &*found;
}

// Decodes in one pass, so what comes out is not decoded again: "%2541" becomes "%41", not "A". A
// '%' without two hexadecimal digits after it stays as it is, as in "100%".
std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            auto const high = hex_digit_value(static_cast<unsigned char>(text[i + 1]));
            auto const low = hex_digit_value(static_cast<unsigned char>(text[i + 2]));
            if (high && low) {
                // For "%41" this is 4 * 16 + 1 = 65, the letter "A". The two digits are then
                // skipped here and the '%' by the loop's own step.
                out.push_back(static_cast<char>(*high * 16 + *low));
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

std::string_view content_type_for(std::string_view path) {
    for (auto const& candidate : content_types)
        if (path.ends_with(candidate.extension))
            return candidate.type;
    // Everything else the front end carries is text: the licences and notices of the fonts.
    return "text/plain; charset=utf-8";
}

// `expected_size` must be the exact decompressed size, since the buffer is made once and does not
// grow. Longer content fails for want of room; shorter content decodes but leaves `out_size` below
// it, which the second test catches.
Result<std::string> brotli_decompress(std::span<unsigned char const> stored,
                                      std::size_t expected_size) {
    std::string out(expected_size, '\0');
    std::size_t out_size = expected_size;
    auto status = BrotliDecoderDecompress(stored.size(), stored.data(), &out_size,
                                          reinterpret_cast<std::uint8_t*>(out.data()));
    if (status != BROTLI_DECODER_RESULT_SUCCESS || out_size != expected_size)
        return failure("the stored asset does not decompress");
    return out;
}

Result<AssetResponse> serve_asset(AssetTable const& table, std::string_view request_path,
                                  std::string_view content_security_policy) {
    // Done before decoding, so a final slash written as "%2F" is kept.
    if (request_path.ends_with('/'))
        request_path.remove_suffix(1);
    std::string path = percent_decode(request_path);
    if (path.starts_with('/'))
        path.erase(0, 1);
    if (path.empty())
        path = "index.html";

    // Tried in this order: "reader" looks for "/reader", "/reader.html" and "/reader/index.html",
    // then falls back to the start page. The failure below is thus reached only when the table has
    // no "/index.html".
    std::string const candidates[] = {"/" + path, "/" + path + ".html", "/" + path + "/index.html",
                                      "/index.html"};
    AssetEntry const* entry = nullptr;
    for (auto const& candidate : candidates)
        if ((entry = table.find(candidate)))
            break;
    if (!entry)
        return failure("asset not found: /" + path);

    AssetResponse response;
    response.path = std::string(entry->path);
    response.body = TRY(with_context(brotli_decompress(entry->stored, entry->size),
                                     "cannot serve " + response.path));
    // The stored bytes are read again only when the page asks for a file again (a new
    // window, a reload), so the process need not keep holding their pages meanwhile. All of
    // them: reading one file maps the pages around it too.
    platform::release_resident_pages(stored_bytes(table));
    response.content_type = std::string(content_type_for(entry->path));
    if (entry->path.ends_with(".html"))
        response.content_security_policy = std::string(content_security_policy);
    return response;
}

}  // namespace tamsel::shell
