#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "base/result.h"
#include "engine/notes/item.h"
#include "engine/notes/passage_matching.h"

// The replies of the notes command, written from the store's typed values. Each is compact
// JSON; items are written in their stored body form.
namespace tamsel::commands {

// "get", "save": the item's body.
std::string item_reply(notes::Item const& item);

// "preview", "matching": a JSON array of the items' bodies.
std::string items_reply(std::vector<notes::Item> const& items);

// "mapped": a JSON array of {id, kind, label, color, passage}.
std::string mapped_notes_reply(std::vector<notes::MappedNote> const& notes);

// "backup", "restore", "backup-location": the path as a JSON text. A path that is no UTF-8
// cannot be one and fails with "path contains invalid UTF-8 characters".
Result<std::string> path_reply(std::filesystem::path const& path);

// "backups": the paths as a JSON array, failing as `path_reply` does.
Result<std::string> paths_reply(std::vector<std::filesystem::path> const& paths);

}  // namespace tamsel::commands
