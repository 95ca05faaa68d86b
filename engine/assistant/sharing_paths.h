#pragma once

#include <cstddef>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"

namespace tamsel::assistant {

// The two lists of the library options that decide what may be shared: the shared folders and
// the paths that are never shared, even inside a shared folder.
struct SharingRules {
    std::span<std::filesystem::path const> folders;
    std::span<std::filesystem::path const> never_share;
};

// An instruction file given to the model: {"folder", "path", "text"}.
struct ReadmeEntry {
    std::string folder;
    std::string path;
    std::string text;

    bool operator==(ReadmeEntry const&) const = default;
};

// An instruction file that was withheld, with the reason; shown to the user, never sent.
struct ReadmeRefusal {
    std::string folder;
    std::string path;
    std::string reason;

    bool operator==(ReadmeRefusal const&) const = default;
};

// Limits of the instruction walk. A walk over more folders than this stops the question
// rather than reading for ever; an instruction file larger than this is withheld, and the
// read itself stops one byte past it, so a file that grows after it was looked at cannot make
// the walk read more.
inline constexpr std::size_t max_instruction_folders = 10000;
inline constexpr std::size_t max_instruction_bytes = 160000;

inline constexpr char const* too_many_folders_text =
    "Too many library folders to check instructions safely";
inline constexpr char const* unavailable_or_link_text =
    "Instruction file is unavailable or a symbolic link";
inline constexpr char const* too_large_text =
    "Instruction file exceeds 160,000 bytes; shorten it before sharing";
inline constexpr char const* not_readable_text = "Instruction file is not readable plain text";
inline constexpr char const* not_plain_text = "Instruction file is not plain text";

// Whether `inner` is `outer` or lies below it, comparing the written components (nothing is
// resolved; empty and "." components make no difference).
bool path_is_inside(std::filesystem::path const& inner, std::filesystem::path const& outer);
std::size_t component_count(std::filesystem::path const& path);

// Whether a document or instruction file at `path` may be given to the assistant. Every doubt
// refuses: the path must resolve; both its canonical form and the path as given must lie in a
// shared folder; every never-share entry must resolve (one that cannot leaves nothing
// shareable) and hold neither form; and no component from the outermost shared folder down to
// the path itself may be a symbolic link or fail to be looked at.
bool is_shareable_path(std::filesystem::path const& path, SharingRules const& rules);

// Whether the last component names an instruction file: "readme" or "readme.*", ASCII letters
// in any case.
bool is_readme_name(std::filesystem::path const& path);

// The full paths of the entries of one folder, or the first listing error.
Result<std::vector<std::filesystem::path>> list_folder(std::filesystem::path const& folder);

// Walks one folder tree depth first, the instruction files of a folder before its subfolders
// and both in byte order of their names, adding what it finds to `entries` and `refusals`.
// Folders that are not shareable are passed over silently. Fails with the system's error
// when a folder cannot be listed, or when `folder_count` passes max_instruction_folders.
Result<void> read_instruction_file(std::filesystem::path const& folder, SharingRules const& rules,
                                   std::vector<ReadmeEntry>& entries, std::size_t& folder_count,
                                   std::vector<ReadmeRefusal>& refusals);

}  // namespace tamsel::assistant
