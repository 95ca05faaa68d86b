#pragma once

#include <cstddef>
#include <string>

#include "base/result.h"
#include "engine/notes/item.h"

namespace tamsel::notes {

inline constexpr char const* invalid_identity_text = "Invalid note identity";
inline constexpr char const* unknown_kind_text = "Unknown note kind";
inline constexpr char const* invalid_document_text = "Invalid editor document";
inline constexpr char const* too_large_text = "Note is too large";

// One byte under 16 MiB of HTML and under 24 MiB of editor document: a note stays well
// inside SQLite's default limit of one billion bytes per value, body and summary together.
inline constexpr std::size_t max_html_bytes = 16 * 1024 * 1024 - 1;
inline constexpr std::size_t max_document_bytes = 24 * 1024 * 1024 - 1;

// Makes an item savable, checking in this order and stopping at the first failure: the id
// is a UUID text, the kind is one of the six, the document is an object of type "doc", the
// HTML (before cleaning) and the document's compact text are within their limits. Then the
// HTML is replaced by its cleaned form. Nothing but `html` changes. Returns the document's
// compact text, which the caller may write into the body instead of making it again.
Result<std::string> check_and_clean(Item& item);

}  // namespace tamsel::notes
