#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"

namespace tamsel::document_reader {

// Text, HTML and saved-page documents and page-cache files are read whole, up to this size.
inline constexpr std::size_t text_file_limit = 33554432;

// The whole file, at most 32 MiB: a larger file fails with "Document exceeds the text reading
// limit" before it is opened, and so does one that grows past the limit while it is read.
// Only regular files are opened, so a FIFO or a device never blocks the reader.
Result<std::string> read_bounded_file(std::filesystem::path const& path);

// The same with another limit and message, for files that are not text.
Result<std::string> read_file_within(std::filesystem::path const& path, std::size_t limit,
                                     char const* too_large_message);

// Bytes of a text file as UTF-8 text: a byte-order mark selects UTF-8 or UTF-16; else valid
// UTF-8 is taken as it is; else the bytes are windows-1252. Malformed sequences become U+FFFD.
std::string decode_document_text(std::string_view bytes);

// The plain text of an HTML document as a browser lays it out: scripts, styles, templates,
// frames, objects and the title are dropped; blocks (paragraphs, list items, headings, table
// rows, divisions, ...) stand on lines of their own; a run of white space inside a block
// becomes one space (preformatted text keeps its own) and a line break one line end; there
// is never more than one empty line, and nothing at either end.
std::string html_to_text(std::string_view html);

}  // namespace tamsel::document_reader
