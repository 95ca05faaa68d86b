#include "app/entry/desktop.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "app/commands/dispatcher.h"
#include "app/shell/app_config.h"
#include "app/shell/gtk_shell.h"
#include "app/shell/test_commands.h"
#include "app/state/app.h"
#include "app/state/setup.h"
#include "app/windows/window_events.h"
#include "platform/folders.h"
#include "platform/threads.h"

namespace tamsel {

namespace {

// The stack of the thread that builds the context. The generated configuration and asset
// table are large nested values, which need more than a default thread's stack while they
// are put together.
constexpr std::size_t context_thread_stack = 8 * 1024 * 1024;

// What the shell is built from: its fixed configuration and the embedded assets.
struct DesktopContext {
    shell::DesktopShellOptions shell;
    shell::WindowOptions main_window;
};

bool environment_set(char const* name) {
    return std::getenv(name) != nullptr;
}

Result<DesktopContext> build_context() {
    auto roaming = platform::roaming_product_folder();
    auto local = platform::local_product_folder();
    auto assets = shell::embedded_assets();
    if (assets.empty())
        return failure("the embedded asset table is empty");
    return DesktopContext{
        .shell =
            {
                .assets = assets,
                .icon_png = shell::window_icon_png(),
                .website_data_folder = roaming ? std::optional(*roaming / "webview") : std::nullopt,
                .website_cache_folder = local ? std::optional(*local / "webview") : std::nullopt,
                .allow_automation = environment_set("TAMSEL_TEST_AUTOMATION"),
            },
        .main_window = shell::main_window_options(),
    };
}

// The test harness's own commands answer after the program's, for the names the program
// does not know.
// Passes an answer on and reports it on standard output as the harness commands do, so
// that the start-up benchmark sees the page's first answered call of the program.
class ReportingSink final : public shell::ReplySink {
  public:
    ReportingSink(shell::Reply inner, std::string name)
        : m_inner(std::move(inner)), m_name(std::move(name)) {}
    void send_value(std::string json_text) override {
        m_inner.resolve_text(std::move(json_text));
        report();
    }
    void send_error(std::string text) override {
        m_inner.reject(std::move(text));
        report();
    }

  private:
    void report() const {
        std::printf("tamsel-test: answered %s\n", m_name.c_str());
        std::fflush(stdout);
    }
    shell::Reply m_inner;
    std::string m_name;
};

class HarnessDispatcher final : public shell::Dispatcher {
  public:
    HarnessDispatcher(shell::Dispatcher& program, shell::Dispatcher& harness)
        : m_program(program), m_harness(harness) {}
    bool dispatch(shell::CommandRequest& request) override {
        if (!m_reported_first) {
            // Only the first program call is reported; the rest stay quiet.
            m_reported_first = true;
            auto inner = std::move(request.reply);
            request.reply =
                shell::Reply(std::make_shared<ReportingSink>(std::move(inner), request.name));
        }
        return m_program.dispatch(request) || m_harness.dispatch(request);
    }

  private:
    shell::Dispatcher& m_program;
    shell::Dispatcher& m_harness;
    bool m_reported_first = false;  // dispatch runs on the main thread only
};

int start_failed(Error const& error) {
    std::fprintf(stderr, "Could not start Orvelle Tamsel: %s\n", error.render().c_str());
    return start_failed_status;
}

}  // namespace

int run_desktop(Started started) {
    std::optional<Result<DesktopContext>> context;
    auto ran = platform::run_on_thread_with_stack(context_thread_stack,
                                                  [&context] { context = build_context(); });
    if (!ran) {
        std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n",
                     ran.error().render().c_str());
        return start_failed_status;
    }
    if (!*context) {
        std::fprintf(stderr, "Could not create the generated context: %s\n",
                     context->error().render().c_str());
        return start_failed_status;
    }

    auto created = shell::DesktopShell::create(std::move((*context)->shell));
    if (!created)
        return start_failed(created.error());
    // Everything below lives until the process ends: the threads of the states (the
    // catalogue refresh, the settings saver, command tasks) may still run when the event
    // loop stops, and the process ends without waiting for them.
    auto& desktop = *created->release();
    auto& app = *new App(desktop, started);
    auto& commands = *new commands::CommandDispatcher(app);
    if (environment_set("TAMSEL_TEST_COMMANDS")) {
        auto& harness = *new shell::TestCommands(desktop, started.instant);
        desktop.set_dispatcher(new HarnessDispatcher(commands, harness));
    } else {
        desktop.set_dispatcher(&commands);
    }
    windows::connect_window_events(app);

    if (auto window = desktop.create_window((*context)->main_window); !window)
        return start_failed(window.error());
    if (auto setup = setup_app(app); !setup)
        return start_failed(setup.error());
    int const code = desktop.run();
    // Threads of the states may still be running, so the process ends here without the
    // destructors of static objects they might be using.
    std::fflush(nullptr);
    std::_Exit(code);
}

}  // namespace tamsel
