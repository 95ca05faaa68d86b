#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "engine/document_reader/request.h"
#include "engine/documents/library_database.h"

namespace tamsel {

// One proposed entry of a document's conversion into a module: the page it comes from, its
// verse reference ("GEN 1:1", "JHN 3:16-18", or empty when none was found), its text as HTML
// paragraphs and whether the user still has to review it.
struct Draft {
    std::uint32_t page = 0;
    std::string reference;
    std::string html;
    bool doubtful = false;

    bool operator==(Draft const&) const = default;
};

// Both the draft and the conversion stop at these sizes, so one document never turns into a
// reply or a module the front end cannot hold: entries, and bytes of reference and HTML text
// together.
inline constexpr std::size_t draft_entry_limit = 40000;
inline constexpr std::uint64_t draft_byte_limit = 33554432;
// How long one draft run may take before it gives up.
inline constexpr std::chrono::seconds draft_time_budget{10};
// Written references are looked for only at the start of a line, in this many bytes.
inline constexpr std::size_t draft_reference_prefix_limit = 128;

inline constexpr char const* draft_too_many_entries_text =
    "This document has too many entries to convert in one go (limit 40,000). Split it into "
    "smaller documents.";
inline constexpr char const* draft_too_much_text =
    "This document has too much text to convert in one go (limit 32 mebibytes). Split it into "
    "smaller documents.";
inline constexpr char const* draft_too_slow_text =
    "This document takes too long to convert in one go. Split it into smaller documents.";

// "<p>…</p>" around the escaped text, or the too-much-text error when `total`, the escaped
// text and the two tags together would pass `draft_byte_limit`.
Result<std::string> paragraph_html(std::uint64_t total, std::string_view text);

// Appends `entry` and adds the bytes of its reference and HTML to `total`. Fails, changing
// nothing, when the list already holds `draft_entry_limit` entries or the total would pass
// `draft_byte_limit`.
Result<void> push_draft_entry(std::vector<Draft>& entries, std::uint64_t& total, Draft entry);

// The entries proposed for the pages in order, line by line: book and chapter headings set
// the place, numbered lines and written references become entries, other lines join the
// entry before them. `started` is when the run began; the run fails once
// `draft_time_budget` has passed since then, or at either size limit, and returns no entries.
Result<std::vector<Draft>> draft_from_pages(std::span<document_reader::Page const> pages,
                                            std::chrono::steady_clock::time_point started);

// The draft of a document's indexed pages. A document that is not indexed, or a hidden
// built-in document, gives no entries; database errors are returned.
Result<std::vector<Draft>> build_draft(Library& library, std::string_view path);

}  // namespace tamsel
