#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "engine/output/document.h"

namespace tamsel::output {

inline constexpr char const* save_title_text = "Save study";
inline constexpr char const* downloads_unavailable_text =
    "Downloads folder unavailable; choose another folder";
inline constexpr char const* save_filter_text = "Study document";
inline constexpr char const* no_folder_text = "Choose a folder for this document";

// What the save dialog is asked to show.
struct SaveRequest {
    std::string title;
    std::filesystem::path start_folder;
    std::string proposed_name;  // sanitised name, ".", format
    std::string filter_name;    // "Study document"
    std::string extension;      // the format, the filter's only extension
};

// Shows the save dialog and blocks until the user answers: the chosen path, or nothing when
// the user cancelled.
using SaveChooser = std::function<std::optional<std::filesystem::path>(SaveRequest const&)>;

// The proposed file name without extension: the first 100 characters of `filename` that are
// letters or digits in the Unicode sense, spaces, hyphens or underscores, the rest dropped;
// "Study" when nothing is left.
std::string sanitize_file_name(std::string_view filename);

// "Cannot write in this folder. Choose another folder: " and the system's error.
Error folder_not_writable_error(Error const& error);
// "Could not save the document: " and the error of the move.
Error document_save_error(Error const& error);

// Saves a study document where the user chooses: checks the document and the format before
// any dialog, creates the downloads folder (a failure only changes the dialog's title), asks
// `choose`, renders the file only once a path was chosen, writes it to a ".tmp" file with six
// random characters beside the target, flushes it and moves it over the target. Returns the
// chosen path, or nothing when the user cancelled (nothing is rendered or written then). On
// every failure an existing file at the path is untouched and no temporary file is left.
Result<std::optional<std::filesystem::path>> save_output_worker(
    Document const& document, std::string_view format, std::string_view filename,
    std::filesystem::path const& downloads_folder, SaveChooser const& choose);

}  // namespace tamsel::output
