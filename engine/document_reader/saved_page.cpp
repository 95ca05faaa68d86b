#include "engine/document_reader/saved_page.h"

#include "engine/document_reader/text_utilities.h"

namespace tamsel::document_reader {

Result<void> read_saved_page(MimePart const& part, std::string_view wanted,
                             std::vector<Page>& pages, std::size_t depth) {
    if (depth > mime_depth_limit || part.too_deep)
        return failure("Saved page nesting exceeds the reading limit");
    if (part.media_type == wanted) {
        auto const bytes = TRY(decode_transfer_encoding(part));
        std::string text = decode_charset(bytes, part.charset);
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
