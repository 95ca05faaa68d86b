/*
 * Chooses the program's mode from the first argument and turns its outcome into an exit code. The
 * indexer runs right here, while the reader child and the desktop are entered through a function
 * looked up in a loaded module. Errors of the indexer and of loading a module go to standard
 * error, so standard output carries only the indexer's JSON.
 */
#include "app/entry/app_main.h"

#include <chrono>
#include <cstdint>
#include <cstdio>

#include "base/json.h"

#include "app/entry/desktop.h"
#include "app/entry/program_modules.h"
#include "app/shell/startup_trace.h"
#include "engine/documents/indexing_pass.h"
#include "engine/documents/library_database.h"
#include "engine/documents/options_store.h"
#include "platform/files.h"

namespace tamsel {

namespace {

constexpr int tool_failed = 1;

int report_tool(Result<void> const& result, char const* prefix) {
    if (result)
        return 0;
    std::fprintf(stderr, "%s%s\n", prefix, result.error().render().c_str());
    return tool_failed;
}

// The reader child's module is loaded before anything of the request is read; when it cannot
// be, the child fails as a failed read does, on the standard error the host reads.
int run_reader_child() {
    auto const entry = load_module_entry(reader_module);
    if (!entry) {
        std::fprintf(stderr, "Could not read: %s\n", entry.error().render().c_str());
        return tool_failed;
    }
    return reinterpret_cast<decltype(&tamsel_document_reader_main)>(*entry)();
}

int start_desktop(std::chrono::steady_clock::time_point started) {
    auto const entry = load_module_entry(desktop_module);
    if (!entry) {
        std::fprintf(stderr, "Could not start Orvelle Tamsel: %s\n",
                     entry.error().render().c_str());
        return start_failed_status;
    }
    // The instant crosses the module's C entry as a plain nanosecond count, from which the desktop
    // module rebuilds the time point.
    auto const started_ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(started.time_since_epoch()).count();
    return reinterpret_cast<decltype(&tamsel_desktop_main)>(*entry)(
        static_cast<std::int64_t>(started_ns));
}

}  // namespace

Result<void> library_index_main(std::vector<std::string> const& arguments) {
    // Four counts the program name and the mode flag, so the folders are arguments 2 and 3.
    if (arguments.size() != 4)
        return failure(library_index_usage_text);
    auto library = TRY(open_library(arguments[2]));
    auto options = TRY(load_library_options(library));
    // Replaces the loaded folder list with the one given; the other loaded options stay as they
    // are.
    options.folders = {arguments[3]};
    TRY(configure_library(library, std::move(options), false));
    TRY(check_library_folders(library));
    auto const documents = TRY(list_documents(library));
    std::string out = "[";
    for (auto const& document : documents) {
        // Only the opening bracket makes the size 1, so the first document gets no comma and each
        // later one does.
        if (out.size() > 1)
            out += ',';
        out += "{\"path\":";
        json::append_string(out, document.path);
        out += ",\"status\":";
        json::append_string(out, document.status);
        out += ",\"pages\":" + std::to_string(document.pages) + "}";
    }
    out += ']';
    // Written once the array is complete, so a step that fails earlier leaves no partial JSON.
    return platform::write_standard_output(out);
}

int app_main(int argc, char** argv) {
    // Taken first, so that the start time includes loading the desktop module.
    auto const started = std::chrono::steady_clock::now();
    std::vector<std::string> arguments(argv, argv + argc);
    if (arguments.size() > 1 && arguments[1] == "--library-index")
        return report_tool(library_index_main(arguments), "");
    if (arguments.size() > 1 && arguments[1] == "--document-reader")
        return run_reader_child();
    shell::trace_step("main");
    return start_desktop(started);
}

}  // namespace tamsel
