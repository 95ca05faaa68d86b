#include "app/entry/app_main.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "base/json.h"

#include "app/entry/desktop.h"
#include "app/shell/startup_trace.h"
#include "engine/document_reader/reader_child.h"
#include "engine/document_reader/request.h"
#include "engine/documents/indexing_pass.h"
#include "engine/documents/library_database.h"
#include "engine/documents/options_store.h"
#include "platform/files.h"
#include "platform/limited_process.h"

namespace tamsel {

namespace {

constexpr int tool_failed = 1;

int report_tool(Result<void> const& result, char const* prefix) {
    if (result)
        return 0;
    std::fprintf(stderr, "%s%s\n", prefix, result.error().render().c_str());
    return tool_failed;
}

// The reader child's standard error is the host's failure message, so the libraries' own
// warnings go to the null device for the run and only the final line reaches the host, on
// a descriptor kept aside for it.
int run_reader_child() {
    int const saved = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    if (saved >= 0) {
        int const null_device = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null_device >= 0) {
            ::dup2(null_device, STDERR_FILENO);
            ::close(null_device);
        }
    }
    auto const result = document_reader_main();
    if (result)
        return 0;
    std::string const line = document_reader::error_line(result.error());
    int const target = saved >= 0 ? saved : STDERR_FILENO;
    std::size_t done = 0;
    while (done < line.size()) {
        ssize_t const sent = ::write(target, line.data() + done, line.size() - done);
        if (sent <= 0)
            break;
        done += static_cast<std::size_t>(sent);
    }
    return tool_failed;
}

}  // namespace

Result<void> library_index_main(std::vector<std::string> const& arguments) {
    if (arguments.size() != 4)
        return failure(library_index_usage_text);
    auto library = TRY(open_library(arguments[2]));
    auto options = TRY(load_library_options(library));
    options.folders = {arguments[3]};
    TRY(configure_library(library, std::move(options), false));
    TRY(check_library_folders(library));
    auto const documents = TRY(list_documents(library));
    std::string out = "[";
    for (auto const& document : documents) {
        if (out.size() > 1)
            out += ',';
        out += "{\"path\":";
        json::append_string(out, document.path);
        out += ",\"status\":";
        json::append_string(out, document.status);
        out += ",\"pages\":" + std::to_string(document.pages) + "}";
    }
    out += ']';
    return platform::write_standard_output(out);
}

Result<void> document_reader_main() {
    // Before anything is read: a document that takes over a decoder still cannot start a
    // process, whoever runs the reader.
    TRY(platform::forbid_new_processes());
    return document_reader::document_reader_main();
}

int app_main(int argc, char** argv) {
    auto const started = Started{std::chrono::steady_clock::now()};
    std::vector<std::string> arguments(argv, argv + argc);
    if (arguments.size() > 1 && arguments[1] == "--library-index")
        return report_tool(library_index_main(arguments), "");
    if (arguments.size() > 1 && arguments[1] == "--document-reader")
        return run_reader_child();
    shell::trace_step("main");
    return run_desktop(started);
}

}  // namespace tamsel
