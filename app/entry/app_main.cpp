#include "app/entry/app_main.h"

#include <cstdio>

#include "app/entry/desktop.h"
#include "app/shell/startup_trace.h"

namespace tamsel {

namespace {

constexpr int tool_failed = 1;

int report_tool(Result<void> const& result, char const* prefix) {
    if (result)
        return 0;
    std::fprintf(stderr, "%s%s\n", prefix, result.error().render().c_str());
    return tool_failed;
}

}  // namespace

Result<void> library_index_main(std::vector<std::string> const& arguments) {
    if (arguments.size() != 4)
        return failure(library_index_usage_text);
    return failure("The library indexer is not available yet.");
}

Result<void> document_reader_main() {
    return failure("the document reader is not available yet");
}

int app_main(int argc, char** argv) {
    auto const started = Started{std::chrono::steady_clock::now()};
    std::vector<std::string> arguments(argv, argv + argc);
    if (arguments.size() > 1 && arguments[1] == "--library-index")
        return report_tool(library_index_main(arguments), "");
    if (arguments.size() > 1 && arguments[1] == "--document-reader")
        return report_tool(document_reader_main(), "Could not read: ");
    shell::trace_step("main");
    return run_desktop(started);
}

}  // namespace tamsel
