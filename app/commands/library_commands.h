#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "app/commands/call.h"
#include "base/guarded.h"
#include "base/json.h"
#include "base/result.h"
#include "engine/document_reader/reader_host.h"
#include "engine/documents/library_check.h"

namespace tamsel {
class Modules;
}

namespace tamsel::commands {

// What one library action works with, copied from the managed states when the command starts;
// no lock is taken then.
struct LibraryContext {
    std::filesystem::path data_folder;
    std::shared_ptr<LibraryStatus> status;      // copied by "list" under its own lock
    std::shared_ptr<Guarded<Modules>> modules;  // refreshed by "convert" after the write
    // Tells every window that a built-in document was shown or hidden; its failure is
    // ignored. Called with no lock held.
    std::function<void(std::string const& path)> books_changed;
    ReaderLaunch launch;  // the reader child of "image" and "languages"
};

inline constexpr char const* unknown_library_action_text = "Unknown library action";
inline constexpr char const* books_changed_event = "books-changed";

// Runs one library action with its own Library, opened before the name is looked at and
// closed on every path, and answers its reply as JSON text. `args` that is no object reads as
// one without keys. Errors of the called operations and of the record readers come back
// unchanged; any other name is "Unknown library action". Blocks: run it on the blocking pool.
Result<std::string> handle_library_action(LibraryContext const& context, std::string_view action,
                                          json::Value const& args);

// The command: reads `action` and `args`, takes Documents and Modules, and runs the action.
Answer library_action(Call& call);

}  // namespace tamsel::commands
