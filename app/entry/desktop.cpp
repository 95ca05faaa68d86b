#include "app/entry/desktop.h"

#include <glib.h>
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "app/commands/dispatcher.h"
#include "app/shell/app_config.h"
#include "app/shell/gtk_shell.h"
#include "app/shell/startup_trace.h"
#include "app/shell/test_commands.h"
#include "app/state/app.h"
#include "app/state/setup.h"
#include "app/windows/window_events.h"
#include "platform/folders.h"
#include "platform/resident_pages.h"
#include "platform/threads.h"

namespace tamsel {

namespace {

constexpr int desktop_allocation_arenas = 2;

// How long after its setup the start has settled: the first chapter is on screen and the
// start's calls are answered well before.
constexpr unsigned start_settled_seconds = 5;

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
//
// Passes an answer on and reports it on standard output: the first answered call of the
// program as the harness commands report theirs, and, until the page has told its first
// chapter's time, each call's answer as a step of the start, so that the start-up
// benchmark can follow the page's calls.
class ReportingSink final : public shell::ReplySink {
  public:
    ReportingSink(shell::Reply inner, std::string name, bool first)
        : m_inner(std::move(inner)), m_name(std::move(name)), m_first(first) {}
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
        shell::trace_step("answer-" + m_name);
        if (!m_first)
            return;
        std::printf("tamsel-test: answered %s\n", m_name.c_str());
        std::fflush(stdout);
    }
    shell::Reply m_inner;
    std::string m_name;
    bool m_first;
};

class HarnessDispatcher final : public shell::Dispatcher {
  public:
    HarnessDispatcher(shell::Dispatcher& program, shell::Dispatcher& harness)
        : m_program(program), m_harness(harness) {}
    bool dispatch(shell::CommandRequest& request) override {
        if (m_tracing) {
            shell::trace_step("call-" + request.name);
            // The page asks for its start-up time once its first chapter is on screen;
            // the calls after it are no part of the start.
            m_tracing = request.name != "startup_elapsed";
            auto inner = std::move(request.reply);
            request.reply = shell::Reply(
                std::make_shared<ReportingSink>(std::move(inner), request.name, m_first));
            m_first = false;
        }
        return m_program.dispatch(request) || m_harness.dispatch(request);
    }

  private:
    shell::Dispatcher& m_program;
    shell::Dispatcher& m_harness;
    bool m_first = true;  // dispatch runs on the main thread only
    bool m_tracing = true;
};

// The code that only the start ran (the context, the setup, the first window) need not stay
// resident while the program sits idle; what runs later maps its pages again.
void release_start_code_later() {
    g_timeout_add_seconds(
        start_settled_seconds,
        +[](gpointer) -> gboolean {
            platform::release_program_code_pages(reinterpret_cast<void const*>(&run_desktop));
            return G_SOURCE_REMOVE;
        },
        nullptr);
}

// The page's script engine runs without its optimising compilers: the page spends its script
// time in short handlers, which the first compilers serve as fast, while the optimised code
// and the compilers' own pages held some 6 MiB of the web process at idle. The web process
// takes the engine's options from the environment it inherits; a value the user set stays.
void choose_script_engine_options() {
    ::setenv("JSC_useDFGJIT", "0", 0);
}

int start_failed(Error const& error) {
    std::fprintf(stderr, "Could not start Orvelle Tamsel: %s\n", error.render().c_str());
    return start_failed_status;
}

// The program on its shell, from the main window to the end of the event loop. Everything is
// owned here and released in reverse order of creation when the loop has ended: first the
// dispatchers, whose command pools let their tasks finish and join them (the shell answers
// open dialogs as dismissed and drops the work posted to its ended loop, so no task waits
// for the main thread any longer), then the states, which stop their threads (the catalogue
// refresh, the settings saver). The shell goes last, in the caller.
//
// One thing is not released in order: the web engine's reply objects of the calls whose
// answers were dropped with the posted work. They may be let go only on the main thread by
// the loop's own work, and the loop has ended, so they go with the process.
int run_program(shell::DesktopShell& desktop, Started started,
                shell::WindowOptions const& main_window) {
    App app(desktop, started);
    commands::CommandDispatcher commands(app);
    std::optional<shell::TestCommands> harness;
    std::optional<HarnessDispatcher> routed;
    if (environment_set("TAMSEL_TEST_COMMANDS")) {
        harness.emplace(desktop);
        routed.emplace(commands, *harness);
        desktop.set_dispatcher(&*routed);
    } else {
        desktop.set_dispatcher(&commands);
    }
    windows::connect_window_events(app);

    if (auto window = desktop.create_window(main_window); !window)
        return start_failed(window.error());
    shell::trace_step("window-created");
    if (auto setup = setup_app(app); !setup)
        return start_failed(setup.error());
    shell::trace_step("setup-done");
    release_start_code_later();
    int const code = desktop.run();
    desktop.end_posted_work();
    // Nothing may reach the states once they start to go.
    desktop.set_dispatcher(nullptr);
    desktop.set_window_event_handler({});
    desktop.set_exit_handler({});
    return code;
}

}  // namespace

int run_desktop(Started started) {
    // Both set before any thread starts.
    choose_script_engine_options();
    // The program's threads (refreshes, searches, indexing, downloads) each got an allocation
    // arena of their own, and each arena keeps what its thread freed: two arenas hold the
    // desktop's idle memory some 8 MiB lower.
    ::mallopt(M_ARENA_MAX, desktop_allocation_arenas);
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

    shell::trace_step("context-built");
    auto created = shell::DesktopShell::create(std::move((*context)->shell));
    if (!created)
        return start_failed(created.error());
    shell::trace_step("shell-created");
    std::unique_ptr<shell::DesktopShell> desktop = std::move(*created);
    return run_program(*desktop, started, (*context)->main_window);
}

}  // namespace tamsel
