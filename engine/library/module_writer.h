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
// resource or constraint ends the write; nothing is repaired. The temporary file is held
// under an exclusive lock while it is written, and before the write the temporaries of
// writers killed earlier in that folder are deleted (`remove_abandoned_imports`).
Result<std::filesystem::path> write_module(std::filesystem::path const& root,
                                           ModuleContent const& content);

// The name every import temporary begins with; the catalogue never lists such files.
inline constexpr std::string_view import_prefix = ".import-";

// Deletes, in every kind folder under `root`, the import temporaries (and their journals)
// that no live writer holds: what writers killed before they finished left behind. A
// folder that cannot be listed is passed over.
void remove_abandoned_imports(std::filesystem::path const& root);

}  // namespace tamsel
