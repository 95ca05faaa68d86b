#pragma once

#include <string>

#include "base/result.h"
#include "engine/document_reader/pdf_access.h"

namespace tamsel::document_reader {

// The reader child's whole run: reads one request from standard input (at most
// `request_limit` bytes), lists the recognition languages, renders one PDF page as a PNG
// data URL or reads the document into pages, and writes the one reply to standard output in
// one piece. On failure nothing is written; the caller prints the error line.
Result<void> document_reader_main();

// A page picture as PNG file bytes, without its alpha channel (pages are drawn opaque).
Result<std::string> encode_png(PagePicture const& picture);

}  // namespace tamsel::document_reader
