#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "engine/documents/library_database.h"

namespace tamsel {

inline constexpr char const* builtin_file_missing_text = "Built-in file missing";
inline constexpr char const* invalid_builtin_path_text = "Invalid built-in path";
inline constexpr char const* builtin_identifier_missing_text = "Built-in identifier missing";
inline constexpr char const* unknown_builtin_text = "Unknown built-in document";

// The built-in documents' folder in the resource folder, holding "books.json".
std::filesystem::path builtin_documents_folder(std::filesystem::path const& resource_folder);

// Copies the list in "books.json" of `documents_folder` into the builtins table in one
// transaction: a known identifier keeps its hidden choice (its rows move with a renamed
// file), a new one starts visible, entries no longer listed stay. No "books.json" changes
// nothing. Any fault of the list fails and stores nothing of it.
Result<void> record_builtin_books(Library& library, std::filesystem::path const& documents_folder);

// Hides or shows one built-in document; returns its path text, or "Unknown built-in
// document". Its indexed rows are left to the next pass.
Result<std::string> set_builtin_visible(Library& library, std::string_view id, bool visible);

// Every built-in document by identifier: its books.json entry with "path" and "hidden" set.
Result<std::vector<json::Value>> list_builtins(Library& library);

}  // namespace tamsel
