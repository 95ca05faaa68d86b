#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string_view>

#include "app/book_downloads/catalog/catalog_entry.h"
#include "base/result.h"

namespace tamsel::book_downloads {

// How long the converter may run. A run that takes exactly this long still counts; the
// limit is checked between polls, so a cancel or an overrun is noticed within one interval.
inline constexpr std::chrono::milliseconds sword_converter_time_limit{120'000};
inline constexpr std::chrono::milliseconds sword_converter_poll_interval{50};

// Converts a CrossWire book, the ZIP archive `book_file`, into one module file with the
// converter program `converter`, inside `work_folder` (an existing, empty folder that the
// caller owns and removes afterwards, whatever the outcome).
//
// The archive is unpacked into "input" and must hold the module the entry promised: one
// configuration in "mods.d" naming `source_id`, with the entry's licence and, when the entry
// has one, its version. "manifest.json" (the module, `digest` and the entry's address) and
// "provenance.json" (the entry's licence and `provenance`) are written beside "input", and
// the converter is run on it with "converted" as its output folder. It runs without a
// shell, reads and writes the null device, and its standard error goes to an unnamed file
// that is never read. Its exit code decides first; after a success exactly one file below
// "converted" is the result.
//
// The cancel flag is read during the unpacking and before every poll; on cancel or once the
// run has taken longer than `time_limit`, the converter and everything it started are
// killed and reaped before the run fails. No process of the run outlives the call.
Result<std::filesystem::path> run_sword_converter(
    CatalogEntry const& entry, std::filesystem::path const& book_file,
    std::filesystem::path const& work_folder, std::filesystem::path const& converter,
    std::string_view digest, std::string_view provenance, std::atomic<bool> const& cancel,
    std::chrono::milliseconds time_limit = sword_converter_time_limit);

}  // namespace tamsel::book_downloads
