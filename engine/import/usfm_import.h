#pragma once

#include <string_view>

#include "base/result.h"
#include "engine/library/module_content.h"

namespace tamsel::import {

// Reads one USFM book (the whole text of one file) and appends its book, verses and
// headings to `content`. A text without chapter or verse markers adds nothing. Fails with
// "Missing book identity", "Verse precedes chapter", a number message or a message of the
// inline conversion; the content may then hold part of the book and must be discarded.
Result<void> import_usfm(std::string_view text, ModuleContent& content);

// Splits text into lines at line feeds, each without a carriage return before its line
// feed; a line feed at the very end starts no further line.
std::vector<std::string_view> split_source_lines(std::string_view text);

}  // namespace tamsel::import
