#pragma once

#include <filesystem>

#include "base/result.h"
#include "engine/library/module_content.h"

namespace tamsel::import {

// The readers of the database and XML formats that the import entry hands whole files to.
// Each fills the prepared content or fails with one message.
Result<void> import_theword(std::filesystem::path const& path, ModuleContent& content);
Result<void> import_mysword(std::filesystem::path const& path, ModuleContent& content);
Result<void> import_esword(std::filesystem::path const& path, ModuleContent& content,
                           bool as_bible);
Result<void> import_zefania(std::filesystem::path const& path, ModuleContent& content);

}  // namespace tamsel::import
