// Fuzz target: the four list readers must neither crash nor hang on any body, and what they
// accept must be entries of their own source with the ids their rules allow.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include <zlib.h>

#include "app/book_downloads/catalog/crosswire_list.h"
#include "app/book_downloads/catalog/ebible_list.h"
#include "app/book_downloads/catalog/library_catalogue.h"
#include "app/book_downloads/catalog/sefaria_index.h"

using namespace tamsel::book_downloads;

namespace {

// Feeds one body to the library, CrossWire, eBible and Sefaria readers in turn and aborts through
// require when an accepted result breaks a rule. The readers that return a catalogue share check,
// which tests source, id prefix, direction and address; the Sefaria editions reader has its own
// test of the download address and id length. A refused body passes, as no check looks at the
// error.
void require(bool holds, char const* what) {
    if (!holds) {
        std::fprintf(stderr, "list reader check failed: %s\n", what);
        std::abort();
    }
}

void check(tamsel::Result<Catalogue> const& entries, std::string_view source,
           std::string_view id_prefix) {
    if (!entries)
        return;
    require(!entries->empty(), "an accepted list is not empty");
    for (auto const& entry : *entries) {
        require(entry.source == source, "entries carry their source");
        require(entry.id.starts_with(id_prefix), "ids carry their source's prefix");
        require(entry.direction == "ltr" || entry.direction == "rtl", "a direction");
        // The slash after the host is part of the test, so a longer host name that merely begins
        // with the same letters fails. An entry may have no address.
        require(entry.url.empty() || entry.url.starts_with("https://source.example/"),
                "addresses stay on the source");
    }
}

std::string gzip(std::string_view data) {
    z_stream stream{};
    // Window bits of 31 are zlib's 15-bit window plus 16, which asks for a gzip wrapper instead of
    // a zlib one.
    deflateInit2(&stream, 1, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
    // The buffer is sized from deflateBound so that the single deflate call with Z_FINISH can
    // write the whole stream; it is cut to the real length afterwards.
    std::string out(deflateBound(&stream, data.size()) + 64, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    std::string_view body(reinterpret_cast<char const*>(data), size);
    constexpr std::string_view base = "https://source.example";
    check(parse_library_catalogue(body, base), own_library_source, "");
    // The tar layer is what matters; a mutated gzip stream mostly stops at its checksum.
    check(parse_crosswire_list(gzip(body), base), crosswire_source, "crosswire-");
    // The unwrapped bytes go in as well, so the path for input that is not gzip is also run.
    check(parse_crosswire_list(body, base), crosswire_source, "crosswire-");
    check(parse_ebible_catalogue(body, base), ebible_source, "ebible-");
    auto titles = parse_sefaria_list(body);
    check(titles, sefaria_source, "sefaria-title-");
    // The title is built by hand, so the editions reader runs on every body, whether or not the
    // title list above was accepted.
    CatalogEntry title;
    title.id = "sefaria-title-rashi-on-genesis";
    title.name = title.source_id = "Rashi on Genesis";
    title.source = sefaria_source;
    title.direction = "ltr";
    auto editions = parse_sefaria_editions(title, body, base);
    if (editions) {
        // The required prefix is 40 characters long, so the search for a further slash starts at
        // the first character after it.
        for (auto const& edition : *editions)
            require(edition.url.starts_with("https://source.example/download/version/") &&
                        edition.url.find('/', 40) == std::string::npos && edition.id.size() <= 113,
                    "an edition's file is one segment below the download path");
    }
    return 0;
}
