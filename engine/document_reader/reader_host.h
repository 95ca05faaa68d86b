#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "engine/document_reader/options.h"
#include "engine/document_reader/request.h"

namespace tamsel {

// The reader child's memory: its data segment (heap and private mappings) may not grow past
// 768 MiB, so a document that makes a decoder allocate without end ends only the child.
inline constexpr std::uint64_t reader_data_limit = 805306368;
// A run whose progress file has not changed for longer than this is stopped. Each finished
// PDF page counts as progress; other kinds write no progress and get this long in all.
inline constexpr std::chrono::milliseconds reader_no_progress_limit{180000};
// How often the host looks at the child's exit and its progress file.
inline constexpr std::chrono::milliseconds reader_poll_interval{20};
// At most this much of the child's standard error is read into a failure message.
inline constexpr std::size_t reader_error_excerpt_limit = 8192;

inline constexpr char const* reader_start_failed_text =
    "Could not start the bundled document reader";
inline constexpr char const* reader_group_failed_text = "Cannot create reader resource guard";
inline constexpr char const* reader_limits_failed_text = "Cannot limit reader resources";
inline constexpr char const* reader_parent_death_failed_text =
    "Cannot attach reader resource guard";
inline constexpr char const* reader_no_progress_text =
    "Document reader made no progress for three minutes";
inline constexpr char const* reader_reply_too_large_text =
    "Extracted document exceeds the reading limit";

// How a reader child is started. The defaults are the real program; tests start stand-ins
// with shorter limits.
struct ReaderLaunch {
    std::filesystem::path program = "/proc/self/exe";
    std::vector<std::string> arguments = {"--document-reader"};
    std::chrono::milliseconds no_progress_limit = reader_no_progress_limit;
    std::uint64_t data_limit = reader_data_limit;
};

// Runs one reader child for `document` (empty for the list of recognition languages) with
// the options and the data folder's page cache, `image` 0 to read pages or n for a picture
// of PDF page n, and returns its reply as one JSON value. Blocks until the child has ended;
// on every path the child and its process group are killed and reaped and the run's scratch
// folder "document-work/reader-{pid}-{6}" is removed, so only the page cache remains.
Result<json::Value> run_document_reader(std::filesystem::path const& document,
                                        Options const& options,
                                        std::filesystem::path const& data_folder,
                                        std::uint32_t image, ReaderLaunch const& launch = {});

// The same run for image 0, with the reply read straight into pages.
Result<std::vector<document_reader::Page>> read_document_pages(
    std::filesystem::path const& document, Options const& options,
    std::filesystem::path const& data_folder, ReaderLaunch const& launch = {});

// The first bytes of the child's standard error as a message excerpt: cut back to a whole
// character, invalid sequences replaced, white space trimmed.
std::string reader_error_excerpt(std::string_view bytes);

}  // namespace tamsel
