#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "engine/reference/verse_ref.h"
#include "engine/versification/versification.h"

namespace tamsel {

// Numbering texts arrive inside downloaded and imported modules and are parsed again on
// every resolve, so these limits bound the work and memory any one text can cost.
inline constexpr std::size_t max_numbering_text_bytes = 1'000'000;
// Correspondences of all mapping lines together. Every left-side verse stored counts at
// least once, also when its right side names no verse, so the number of mapping keys is
// bounded as well.
inline constexpr std::uint64_t max_correspondences = 100'000;
// Chapter limits, and excluded verses, each.
inline constexpr std::size_t max_chapters_or_exclusions = 100'000;
// How far the end of a range may lie beyond its start: one side names at most 2001
// numbered verses.
inline constexpr std::uint32_t max_range_span = 2000;
// Book codes of numbering texts are not checked against the book table; the shipped texts
// use codes the table lacks.
inline constexpr std::size_t max_numbering_book_code_bytes = 8;

// Reads a numbering text (the line format of .vrs files: book lines with chapter limits,
// mapping lines "left = right", exclusion lines "-...", comments from "#") into a scheme
// called `name`. Fails with the first fault found; nothing is kept on failure. A fault in
// a mapping line fails with the line as the message and the side's fault as its cause.
Result<Versification> parse_numbering_file(std::string name, std::string_view text);

// The verses one side of a mapping line names ("GEN 1:1-3", "ESG 1:3a-3c"), or the text of
// an exclusion line after its hyphen. A side may name no verse at all ("GEN 1:3b-3a").
Result<std::vector<VerseRef>> parse_mapping_side(std::string_view side);

}  // namespace tamsel
