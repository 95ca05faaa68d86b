// The desktop program: opens the main window on the embedded front end and runs the event
// loop. The program's modes, start-up sequence and command table build on the shell from
// here; the harness commands are registered only when the test harness asks for them.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "app/shell/app_config.h"
#include "app/shell/gtk_shell.h"
#include "app/shell/test_commands.h"
#include "platform/folders.h"

namespace {

using namespace tamsel;

bool environment_set(char const* name) {
    return std::getenv(name) != nullptr;
}

Result<int> run_desktop(std::chrono::steady_clock::time_point started) {
    auto roaming = platform::roaming_product_folder();
    auto local = platform::local_product_folder();
    auto shell = TRY(shell::DesktopShell::create({
        .assets = shell::embedded_assets(),
        .website_data_folder = roaming ? std::optional(*roaming / "webview") : std::nullopt,
        .website_cache_folder = local ? std::optional(*local / "webview") : std::nullopt,
        .allow_automation = environment_set("TAMSEL_TEST_AUTOMATION"),
    }));
    std::unique_ptr<shell::TestCommands> test_commands;
    if (environment_set("TAMSEL_TEST_COMMANDS")) {
        test_commands = std::make_unique<shell::TestCommands>(*shell, started);
        shell->set_dispatcher(test_commands.get());
    }
    TRY(shell->create_window(shell::main_window_options()));
    TRY(shell->show(std::string(shell::main_window_label)));
    return shell->run();
}

}  // namespace

int main() {
    auto const started = std::chrono::steady_clock::now();
    auto code = run_desktop(started);
    if (!code) {
        std::fprintf(stderr, "Could not start Orvelle Tamsel: %s\n", code.error().render().c_str());
        return 101;
    }
    return *code;
}
