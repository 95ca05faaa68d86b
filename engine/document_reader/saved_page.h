#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "engine/document_reader/mime_message.h"
#include "engine/document_reader/request.h"

namespace tamsel::document_reader {

// The pages of a web page saved as one MIME file: one a "text/html" part, or, when the file
// holds none, one a "text/plain" part; "No readable saved page" when it holds neither.
Result<std::vector<Page>> read_saved_page_file(std::filesystem::path const& path);

// Appends the pages of `part` and its subparts whose media type is `wanted`, each part before
// its subparts. A part deeper than the limit fails with "Saved page nesting exceeds the reading
// limit".
Result<void> read_saved_page(MimePart const& part, std::string_view wanted,
                             std::vector<Page>& pages, std::size_t depth);

}  // namespace tamsel::document_reader
