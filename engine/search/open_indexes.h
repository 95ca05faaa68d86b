#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "engine/search/search_index.h"

namespace tamsel {

// The idle index of the file `path` when it was opened for the module stamp `stamp`; an
// idle index of another stamp is closed. Nothing when there is none.
std::optional<SearchIndex> take_idle_index(std::filesystem::path const& path,
                                           std::string const& stamp);
// An index of the file `path`, opened for the module stamp `stamp`, that goes to the idle
// pool when dropped.
SearchIndex poolable_index(sqlite::Database db, std::filesystem::path path, std::string stamp);
// Closes every idle index.
void drop_idle_indexes();

}  // namespace tamsel
