#pragma once

#include <filesystem>
#include <string>

#include "base/result.h"
#include "engine/library/module_content.h"

namespace tamsel::import {

// Records a warning of an import: written as one line to standard error (a failed write is
// ignored) and kept in the content's warnings, which the module stores and the import
// command returns.
void warn(ModuleContent& content, std::string message);

// The book code of a Zefania book number, or nothing for a number without a code of its own.
std::optional<std::string_view> zefania_book_code(std::uint64_t number);

}  // namespace tamsel::import
