#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"

namespace tamsel::book_downloads {

// One path segment of an https address, percent-encoded as the URL standard encodes a
// segment: control characters, space, '"', '#', '<', '>', '?', '`', '{', '}', '/', '\', '%',
// DEL and every byte above 0x7F become "%XX" (so '/' stays inside the segment as %2F).
std::string encode_path_segment(std::string_view segment);

// `base` (an address without query or fragment, "https://host/path") with "/" and the
// encoded segment appended. Fails with "Invalid source address" when `base` is no https
// address that can take path segments.
Result<std::string> append_path_segment(std::string_view base, std::string_view segment);

// Pairs written as an application/x-www-form-urlencoded query: "a=1&b=c+d".
std::string form_encode(std::vector<std::pair<std::string, std::string>> const& pairs);

}  // namespace tamsel::book_downloads
