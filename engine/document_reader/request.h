#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "engine/document_reader/options.h"

namespace tamsel::document_reader {

// What the host asks of one reader child.
struct Request {
    std::string path;         // the document; empty asks for the recognition languages
    Options options;          // the library options the host held when it started the run
    std::string scratch;      // the run's scratch folder, where "progress" is written
    std::string cache;        // the page-cache root, "document-cache" in the data folder
    std::uint32_t image = 0;  // 0 reads pages; n renders page n of a PDF as a picture
};

// One page of a read document.
struct Page {
    std::uint32_t number = 0;  // counted from 1
    std::string text;
    bool machine_read = false;  // the text came from text recognition
    bool operator==(Page const&) const = default;
};

// The child reads at most this much of its standard input; a longer request is cut here and
// then fails as incomplete JSON.
inline constexpr std::size_t request_limit = 1048576;
// The host accepts at most this much of a reply.
inline constexpr std::size_t reply_limit = 67108864;

// Reads a request: an object with its five keys in any order (others skipped), or an array of
// the five values in the order path, options, scratch, cache, image. Only white space may
// follow the value.
Result<Request> read_request(std::string_view text);

// The request as the host writes it: compact, keys sorted, the options' keys sorted too.
// Fails only for a path in the options that is not valid UTF-8.
Result<std::string> write_request(Request const& request);

// The three replies, compact and without a line break after them.
std::string write_languages_reply(std::vector<std::string> const& codes);
std::string write_picture_reply(std::string_view png);
std::string write_pages_reply(std::vector<Page> const& pages);

// Reads the pages reply on the host's side: exactly one JSON value, only white space after.
Result<std::vector<Page>> read_pages_reply(std::string_view text);

// The same read into Page records in one pass without building a JSON tree, for the large
// replies of whole books. Refuses exactly what the JSON reader refuses, with its messages:
// anything unusual is handed to it.
Result<std::vector<Page>> read_pages_reply_stream(std::string_view text);

// A page-cache file: one Page as a compact object in field order. All three keys are required
// when it is read back, other keys are skipped and a repeated key is refused.
std::string write_page_record(Page const& page);
Result<Page> read_page_record(std::string_view text);

// The child's line on standard error when it fails.
std::string error_line(Error const& error);

}  // namespace tamsel::document_reader
