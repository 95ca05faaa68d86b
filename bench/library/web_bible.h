#pragma once

#include <filesystem>

#include "engine/library/module_content.h"

namespace tamsel::bench {

// Debian's bibledit-data package installs the World English Bible in USFM here.
inline constexpr char const* web_usfm_folder = "/usr/share/bibledit/demo";

// The 66 books of the World English Bible as a module being written, split roughly from the
// USFM: verses with their paragraph starts, footnotes and cross references as notes, section
// titles and psalm titles as headings. Ends the program when the files are missing.
ModuleContent load_web_bible();

// A scratch folder under the system's temporary folder, emptied first.
std::filesystem::path scratch_folder(char const* name);

// The Bible above written once per program into a scratch folder that is removed at exit.
// Ends the program when the write fails.
std::filesystem::path const& written_web_bible();

}  // namespace tamsel::bench
