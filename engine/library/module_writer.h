#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"
#include "engine/library/module_content.h"

namespace tamsel {

namespace sqlite {
class Database;
}

// The statements that create a module file, run as one batch. The text is part of the file
// format: other programs compare the stored schema, so it must not change.
extern std::string_view const module_schema;

// Runs "PRAGMA integrity_check" and returns the first column of its first row ("ok" for a
// sound file).
Result<std::string> module_integrity_check(sqlite::Database& db);

// Writes `content` as the module file root/<kind folder>/<id>.<kind> and returns its path.
// The whole module is built in an exclusive ".import-" temporary file beside the target,
// checked, flushed and then renamed over the target; on any failure the temporary file is
// gone and an older module of that path is untouched. The first invalid markup, book code,
// resource or constraint ends the write; nothing is repaired.
Result<std::filesystem::path> write_module(std::filesystem::path const& root,
                                           ModuleContent const& content);

}  // namespace tamsel
