#include "engine/document_reader/saved_page.h"

#include "base/text.h"
#include "engine/document_reader/text_utilities.h"

namespace tamsel::document_reader {

Result<void> read_saved_page(MimePart const& part, std::string_view wanted,
                             std::vector<Page>& pages, std::size_t depth) {
    if (depth > mime_depth_limit || part.too_deep)
        return failure("Saved page nesting exceeds the reading limit");
    if (part.media_type == wanted) {
        auto const bytes = TRY(decode_transfer_encoding(part));
        // Browsers save the HTML of a page without naming its charset, and their HTML is UTF-8:
        // read as the default windows-1252 it would lose every character beyond ASCII. Bytes
        // that are valid UTF-8 are therefore read as UTF-8 when no charset is named.
        std::string text = !part.charset_given && is_valid_utf8(bytes)
                               ? std::string(bytes)
                               : decode_charset(bytes, part.charset);
        if (wanted == "text/html")
            text = html_to_text(text);
        pages.push_back({static_cast<std::uint32_t>(pages.size() + 1), std::move(text), false});
    }
    for (auto const& subpart : part.parts)
        TRY(read_saved_page(subpart, wanted, pages, depth + 1));
    return {};
}

Result<std::vector<Page>> read_saved_page_file(std::filesystem::path const& path) {
    auto const bytes = TRY(read_bounded_file(path));
    auto const message = TRY(parse_mime_message(bytes));
    std::vector<Page> pages;
    TRY(read_saved_page(message, "text/html", pages, 0));
    if (pages.empty())
        TRY(read_saved_page(message, "text/plain", pages, 0));
    if (pages.empty())
        return failure("No readable saved page");
    return pages;
}

}  // namespace tamsel::document_reader
