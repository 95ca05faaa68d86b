// The update commands: the check, the settings, the installation with its cancel, the
// download page and the restart into the installed version.
#include <thread>

#include "app/commands/handlers.h"
#include "app/commands/link_commands.h"
#include "app/updates/install_update.h"
#include "app/updates/restart_update.h"
#include "app/updates/update_check.h"
#include "app/updates/url.h"

namespace tamsel::commands {

namespace {

Result<updates::Updates*> updates_state(Call& call) {
    return managed(call.app.updates, "Updates", call.name());
}

Result<shell::Channel> read_progress_channel(Call& call) {
    auto value = TRY(call.arguments().value("progress"));
    auto channel = call.request.channel(value);
    if (!channel)
        return failure("invalid args `progress` for command `" + std::string(call.name()) +
                       "`: expected a channel of the page");
    return std::move(*channel);
}

std::string browser_error_text() {
    auto const page = updates::parse_absolute_url(updates::download_page_address());
    std::string host = page && page->host ? *page->host : "";
    return "Could not open your browser. Visit " + host + ".";
}

}  // namespace

// On the blocking pool: file and network work only.
Answer check_update(Call& call) {
    auto const automatic = TRY(call.arguments().boolean("automatic"));
    auto* updates = TRY(updates_state(call));
    try {
        auto const release = TRY(updates::check_update_worker(automatic, *updates));
        return updates::Release::to_json(release);
    } catch (...) {
        return failure(updates::update_unreachable);
    }
}

Answer update_info(Call& call) {
    auto* updates = TRY(updates_state(call));
    return updates::update_info_json(*updates);
}

Answer update_automatic(Call& call) {
    auto const enabled = TRY(call.arguments().boolean("enabled"));
    auto* updates = TRY(updates_state(call));
    TRY(updates::set_automatic_updates(*updates, enabled));
    return null_answer();
}

// Answers at once; the running installation sees the flag at its next check point.
Answer cancel_update(Call& call) {
    auto* updates = TRY(updates_state(call));
    updates->cancel.exchange(true);
    return null_answer();
}

// On the blocking pool for the whole installation; progress goes to the page's channel.
Answer install_update(Call& call) {
    auto channel = TRY(read_progress_channel(call));
    auto* updates = TRY(updates_state(call));
    auto const send = [&channel](updates::UpdateProgress const& record) {
        channel.send(json::Value{
            {"stage", record.stage}, {"received", record.received}, {"total", record.total}});
    };
    TRY(updates::install_update(*updates, send));
    return null_answer();
}

// Starts the installed version and ends this one through the event loop, so the windows
// close and the settings are saved as on any exit.
Answer restart_update(Call& call) {
    auto* updates = TRY(updates_state(call));
    TRY(updates::start_installed_version(*updates));
    call.shell().request_exit(0);
    return null_answer();
}

Answer update_download_page(Call&) {
    auto command = open_url(updates::download_page_address());
    if (!command)
        return failure(browser_error_text());
    auto child = platform::ChildProcess::spawn(*command);
    if (!child)
        return failure(browser_error_text());
    auto shared = std::make_shared<platform::ChildProcess>(std::move(*child));
    try {
        std::thread([shared] { wait_for_link_handler(std::move(*shared)); }).detach();
    } catch (std::system_error const&) {
        // The handler runs already; it is left to end on its own.
        std::move(*shared).release();
    }
    return null_answer();
}

}  // namespace tamsel::commands
