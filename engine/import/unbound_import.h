#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "engine/library/module_content.h"

namespace tamsel::import {

// Reads an Unbound Bible table (tab-separated verses under a "#columns" header) into
// `content`: its books, verses and "#name" title. Fails with the first fault of a row in
// reading order, "No verses in Unbound table", or the file's read error; the content must
// then be discarded.
Result<void> import_unbound(std::filesystem::path const& path, ModuleContent& content);

// The field of a data row under the first column of that name, or "Missing Unbound column:
// " and the name.
Result<std::string_view> unbound_column(std::span<std::string_view const> fields,
                                        std::span<std::string const> columns,
                                        std::string_view name);

}  // namespace tamsel::import
