// Following a link of a note (or of the assistant, Help and About texts): the address goes to
// the system's web-address handler, never into the program's own web views.
#include "app/commands/link_commands.h"

#include <cstdio>
#include <memory>
#include <system_error>
#include <thread>

#include "app/commands/handlers.h"
#include "base/text.h"

namespace tamsel::commands {

bool is_supported_link(std::string_view url) {
    if (url.size() < 7)
        return false;
    if (!url.starts_with("https://") && !url.starts_with("http://") && !url.starts_with("mailto:"))
        return false;
    for (std::size_t offset = 0; offset < url.size();) {
        auto character = decode_utf8(url, offset);
        if (!character)
            return false;
        auto const code = character->code_point;
        if (code < 0x20 || (code >= 0x7f && code <= 0x9f))
            return false;
        offset += character->length;
    }
    return true;
}

Result<platform::SpawnOptions> open_url(std::string_view url) {
    return platform::SpawnOptions{.program = TRY(platform::find_program("xdg-open")),
                                  .arguments = {std::string(url)}};
}

void wait_for_link_handler(platform::ChildProcess child) {
    // Whether the handler succeeded is not reported; the wait only releases the process.
    (void)child.wait();
}

Answer open_note_link(Call& call) {
    auto const url = TRY(call.arguments().text("url"));
    if (!is_supported_link(url))
        return failure(unsupported_link_text);
    auto child = std::make_shared<platform::ChildProcess>(
        TRY(platform::ChildProcess::spawn(TRY(open_url(url)))));
    try {
        std::thread([child] { wait_for_link_handler(std::move(*child)); }).detach();
    } catch (std::system_error const& error) {
        // The handler runs already and must not be killed for this: it is left to end on its
        // own, and is reaped with the program.
        std::fprintf(stderr, "Could not wait for the link handler: %s\n", error.what());
        std::move(*child).release();
    }
    return null_answer();
}

}  // namespace tamsel::commands
