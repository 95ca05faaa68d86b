#pragma once

#include "app/shell/command.h"
#include "engine/search/run_search.h"

// The reply of the module search, written from the engine's typed results.
namespace tamsel::commands {

// search_module: {"total":N,"books":{...},"hits":[{"reference","label","markup","text"}...]},
// compact, written straight into text: a page of a thousand hits as a tree of JSON values
// costs more than the search that found them. The hits' markup and text travel beside the
// text, since their quotes would cost the page's JSON reader more than the rest of the reply.
shell::PooledJson search_reply(SearchResults const& results);

}  // namespace tamsel::commands
