#pragma once

#include <string>

#include "base/result.h"
#include "engine/document_reader/pdf_access.h"
#include "engine/document_reader/request.h"

namespace tamsel::document_reader {

// The reader child's whole run: reads one request from standard input (at most
// `request_limit` bytes), lists the recognition languages, renders one PDF page as a PNG
// data URL or reads the document into pages, and writes the one reply to standard output in
// one piece. On failure nothing is written; the caller prints the error line.
Result<void> document_reader_main();

// What the child may do once it has its request, for the rest of its life: read, but write
// only in the request's scratch folder and page cache (made when missing), open no socket,
// and stay within limits of processor time, address space, open files and file size (see
// platform::confine_reader). Runs before any document is opened.
Result<void> confine_reader_child(Request const& request);

// A page picture as PNG file bytes, without its alpha channel (pages are drawn opaque).
Result<std::string> encode_png(PagePicture const& picture);

}  // namespace tamsel::document_reader
