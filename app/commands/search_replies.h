#pragma once

#include <string>

#include "engine/search/run_search.h"

// The reply of the module search, written from the engine's typed results.
namespace tamsel::commands {

// search_module: {"total":N,"books":{...},"hits":[{"reference","label","markup","text"}...]},
// compact, written straight into text: a page of a thousand hits as a tree of JSON values
// costs more than the search that found them.
std::string search_reply(SearchResults const& results);

}  // namespace tamsel::commands
