// The GTK shell's life cycle, its main-loop queue, the window registry with its events, page
// events and channels, and the native dialogs. The other responsibilities of the class have
// files of their own (see gtk_desktop_shell.h).
#include "app/shell/gtk_shell.h"

#include <algorithm>
#include <utility>

#include "app/shell/app_config.h"
#include "app/shell/gtk_desktop_shell.h"
#include "app/shell/gtk_dialogs.h"
#include "app/shell/permissions.h"
#include "app/shell/test_pick.h"
#include "platform/folders.h"

namespace tamsel::shell {

namespace {

void set_default_icon(std::span<unsigned char const> png) {
    if (png.empty())
        return;
    GObjectHandle<GdkPixbufLoader> loader(gdk_pixbuf_loader_new_with_type("png", nullptr));
    bool const decoded = loader &&
                         gdk_pixbuf_loader_write(loader.get(), png.data(), png.size(), nullptr) &&
                         gdk_pixbuf_loader_close(loader.get(), nullptr);
    if (auto* icon = decoded ? gdk_pixbuf_loader_get_pixbuf(loader.get()) : nullptr)
        gtk_window_set_default_icon(icon);
}

// The one web context of every window, with website data kept in the given folders (or in
// memory only, for runs without a home folder).
WebKitWebContext* new_web_context(DesktopShellOptions const& options) {
    WebKitWebsiteDataManager* data = nullptr;
    if (options.website_data_folder && options.website_cache_folder)
        data = webkit_website_data_manager_new(
            "base-data-directory", options.website_data_folder->c_str(), "base-cache-directory",
            options.website_cache_folder->c_str(), nullptr);
    else
        data = webkit_website_data_manager_new_ephemeral();
    auto* context = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    // Notes are typed in the page; their editor asks for spell checking in the user's language.
    webkit_web_context_set_spell_checking_enabled(context, TRUE);
    return context;
}

// The page may follow the system theme; the windows tell their handler when it changes.
void follow_system_theme(GtkDesktopShell& shell) {
    auto* settings = gtk_settings_get_default();
    auto theme_changed = G_CALLBACK(+[](GObject*, GParamSpec*, gpointer self) {
        static_cast<GtkDesktopShell*>(self)->send_to_all_windows(WindowEventKind::ThemeChanged);
    });
    g_signal_connect(settings, "notify::gtk-theme-name", theme_changed, &shell);
    g_signal_connect(settings, "notify::gtk-application-prefer-dark-theme", theme_changed, &shell);
}

}  // namespace

GtkDesktopShell::GtkDesktopShell(DesktopShellOptions const& options)
    : m_assets(options.assets),
      m_automation(options.allow_automation),
      m_bridge(*this, random_invoke_key()),
      m_context(new_web_context(options)),
      m_bridge_script(new_bridge_script(m_bridge.key())),
      m_loop(g_main_loop_new(nullptr, FALSE)) {
    register_asset_scheme(m_context, *this);
    if (m_automation)
        allow_automation(m_context, *this);
    follow_system_theme(*this);
    set_default_icon(options.icon_png);
}

GtkDesktopShell::~GtkDesktopShell() {
    {
        std::lock_guard lock(m_channel_mutex);
        if (m_channel_delivery != 0)
            g_source_remove(std::exchange(m_channel_delivery, 0));
    }
    g_signal_handlers_disconnect_by_data(gtk_settings_get_default(), this);
    // Windows still open go with the shell, without events: nobody is left to handle them.
    auto windows = std::move(m_windows);
    for (auto& entry : windows) {
        g_signal_handlers_disconnect_by_data(entry->window, entry.get());
        g_signal_handlers_disconnect_by_data(entry->view, entry.get());
        g_signal_handlers_disconnect_by_data(entry->content, entry.get());
        gtk_widget_destroy(GTK_WIDGET(entry->window));
    }
    if (m_bridge_script)
        webkit_user_script_unref(m_bridge_script);
    if (m_loop)
        g_main_loop_unref(m_loop);
}

int GtkDesktopShell::run() {
    g_main_loop_run(m_loop);
    int code = m_exit_code.load();
    if (m_on_exit)
        m_on_exit(code);
    return code;
}

void GtkDesktopShell::end_posted_work() {
    dismiss_waiting_dialogs();
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(m_queue_mutex);
        m_ended = true;
        dropped.swap(m_queue);
    }
    // Dropping a reply's work may post again (its sink lets go of WebKit's objects), so the
    // lock is not held here.
    dropped.clear();
}

void GtkDesktopShell::post(std::function<void()> work) {
    std::unique_lock lock(m_queue_mutex);
    if (m_ended) {
        lock.unlock();
        return;  // `work` is destroyed here, outside the lock
    }
    m_queue.push_back(std::move(work));
    if (!m_drain_scheduled) {
        m_drain_scheduled = true;
        g_idle_add_full(
            G_PRIORITY_DEFAULT,
            +[](gpointer self) -> gboolean {
                static_cast<GtkDesktopShell*>(self)->drain();
                return G_SOURCE_REMOVE;
            },
            this, nullptr);
    }
}

// Runs the posted work in order. Work posted meanwhile schedules the next pass, which runs
// after this one, so the order of posting holds.
void GtkDesktopShell::drain() {
    std::deque<std::function<void()>> batch;
    {
        std::lock_guard lock(m_queue_mutex);
        batch.swap(m_queue);
        m_drain_scheduled = false;
    }
    for (auto& work : batch)
        work();
}

void GtkDesktopShell::request_exit(int code) {
    m_exit_code = code;
    post([this] { g_main_loop_quit(m_loop); });
}

WindowEntry* GtkDesktopShell::find(std::string const& label) const {
    for (auto const& entry : m_windows)
        if (entry->label == label)
            return entry.get();
    return nullptr;
}

Result<WindowEntry*> GtkDesktopShell::window(std::string const& label) const {
    if (auto* entry = find(label))
        return entry;
    return failure(no_window_text(label));
}

std::vector<std::string> GtkDesktopShell::window_labels() const {
    std::vector<std::string> labels;
    for (auto const& entry : m_windows)
        labels.push_back(entry->label);
    return labels;
}

std::unique_ptr<WindowEntry> GtkDesktopShell::new_window(WindowOptions const& options) {
    auto entry = std::make_unique<WindowEntry>();
    entry->shell = this;
    entry->label = options.label;
    entry->window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_title(entry->window, options.title.c_str());
    gtk_window_set_default_size(entry->window, static_cast<int>(options.inner_size.width),
                                static_cast<int>(options.inner_size.height));
    entry->view = new_web_view(*entry);
    gtk_container_add(GTK_CONTAINER(entry->window), GTK_WIDGET(entry->view));
    gtk_widget_show(GTK_WIDGET(entry->view));
    return entry;
}

// Close requests, destruction, moves and resizes, focus and scale changes reach the shell,
// which hands them to the window-event handler.
void GtkDesktopShell::connect_window_signals(WindowEntry& entry) {
    g_signal_connect(entry.window, "delete-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                         auto* entry = static_cast<WindowEntry*>(data);
                         return entry->shell->on_delete(*entry);
                     }),
                     &entry);
    g_signal_connect(entry.window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                         auto* entry = static_cast<WindowEntry*>(data);
                         entry->shell->on_destroyed(*entry);
                     }),
                     &entry);
    g_signal_connect(
        entry.window, "configure-event",
        G_CALLBACK(+[](GtkWidget*, GdkEventConfigure* event, gpointer data) -> gboolean {
            auto* entry = static_cast<WindowEntry*>(data);
            entry->shell->on_configure(*entry, *event);
            return FALSE;
        }),
        &entry);
    auto focus_changed = [](bool gained) {
        return gained
                   ? G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                         auto* entry = static_cast<WindowEntry*>(data);
                         entry->shell->send_window_event(entry->label, WindowEventKind::Focused);
                         return FALSE;
                     })
                   : G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                         auto* entry = static_cast<WindowEntry*>(data);
                         entry->shell->send_window_event(entry->label, WindowEventKind::Unfocused);
                         return FALSE;
                     });
    };
    g_signal_connect(entry.window, "focus-in-event", focus_changed(true), &entry);
    g_signal_connect(entry.window, "focus-out-event", focus_changed(false), &entry);
    g_signal_connect(
        entry.window, "notify::scale-factor", G_CALLBACK(+[](GObject*, GParamSpec*, gpointer data) {
            auto* entry = static_cast<WindowEntry*>(data);
            entry->shell->send_window_event(entry->label, WindowEventKind::ScaleFactorChanged);
        }),
        &entry);
}

Result<void> GtkDesktopShell::create_window(WindowOptions const& options) {
    if (find(options.label))
        return failure("A window labelled " + options.label + " exists already.");
    auto entry = new_window(options);
    connect_window_signals(*entry);
    auto* raw = entry.get();
    m_windows.push_back(std::move(entry));
    if (options.min_inner_size)
        TRY(set_min_inner_size(options.label, *options.min_inner_size));
    webkit_web_view_load_uri(raw->view, page_address(options.address).c_str());
    if (options.visible)
        gtk_widget_show(GTK_WIDGET(raw->window));
    return {};
}

Result<void> GtkDesktopShell::close(std::string const& label) {
    auto* entry = TRY(window(label));
    if (on_delete(*entry))
        return {};
    // The handler may have destroyed the window itself.
    if (auto* still_open = find(label))
        gtk_widget_destroy(GTK_WIDGET(still_open->window));
    return {};
}

Result<void> GtkDesktopShell::destroy(std::string const& label) {
    auto* entry = TRY(window(label));
    gtk_widget_destroy(GTK_WIDGET(entry->window));
    return {};
}

bool GtkDesktopShell::on_delete(WindowEntry& entry) {
    WindowEvent event{WindowEventKind::CloseRequested};
    if (m_window_events)
        m_window_events(entry.label, event);
    return event.close_prevented;  // true keeps the window
}

void GtkDesktopShell::on_destroyed(WindowEntry& entry) {
    std::string label = entry.label;
    auto found = std::find_if(m_windows.begin(), m_windows.end(),
                              [&](auto const& other) { return other.get() == &entry; });
    if (found == m_windows.end())
        return;
    g_signal_handlers_disconnect_by_data(entry.window, &entry);
    // The view's content manager may still deliver a message: it finds no registered entry.
    g_signal_handlers_disconnect_by_data(entry.content, &entry);
    g_signal_handlers_disconnect_by_data(entry.view, &entry);
    m_windows.erase(found);
    send_window_event(label, WindowEventKind::Destroyed);
    if (m_windows.empty())
        request_exit(m_exit_code.load());
}

void GtkDesktopShell::on_configure(WindowEntry& entry, GdkEventConfigure const& event) {
    bool const resized = event.width != entry.width || event.height != entry.height;
    bool const moved = event.x != entry.x || event.y != entry.y;
    entry.width = event.width;
    entry.height = event.height;
    entry.x = event.x;
    entry.y = event.y;
    if (resized)
        send_window_event(entry.label, WindowEventKind::Resized);
    if (moved)
        send_window_event(entry.label, WindowEventKind::Moved);
}

void GtkDesktopShell::send_window_event(std::string const& label, WindowEventKind kind) {
    if (!m_window_events)
        return;
    WindowEvent event{kind};
    m_window_events(label, event);
}

void GtkDesktopShell::send_to_all_windows(WindowEventKind kind) {
    for (auto const& label : window_labels())
        send_window_event(label, kind);
}

void GtkDesktopShell::evaluate(WindowEntry& entry, std::string const& script) {
    webkit_web_view_evaluate_javascript(entry.view, script.c_str(),
                                        static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
}

Result<void> GtkDesktopShell::emit(EventTarget const& target, std::string const& event,
                                   json::Value const& payload) {
    std::vector<WindowEntry*> targets;
    if (target.label) {
        targets.push_back(TRY(window(*target.label)));
    } else {
        for (auto& entry : m_windows)
            targets.push_back(entry.get());
    }
    // Channel messages sent before the event reach their pages before it, as they did when
    // each went out at once.
    deliver_channel_messages();
    json::Value message = {{"event", event},
                           {"target", target.label ? json::Value(*target.label) : json::Value()},
                           {"payload", payload}};
    std::string const script = "window.__TAMSEL_NATIVE__?.event(" + json::to_compact(message) + ")";
    for (auto* entry : targets)
        if (may_listen(entry->label))
            evaluate(*entry, script);
    return {};
}

// A search sends its progress every few hundred matches. Messages go to the page a little
// later, those waiting for one page together, as one script: where a script each would cost
// the page as many evaluations, and a quick command's answer, which takes the messages
// waiting for its page along (take_channel_messages), needs none. Each message keeps its own
// index, so the page's order holds.
constexpr guint channel_delivery_delay_ms = 8;

std::vector<GtkDesktopShell::ChannelMessages>::iterator GtkDesktopShell::waiting_channel_messages(
    std::string const& label, std::uint64_t page) {
    return std::find_if(
        m_channel_messages.begin(), m_channel_messages.end(),
        [&](auto const& other) { return other.label == label && other.page == page; });
}

void GtkDesktopShell::send_channel(std::string const& label, std::uint64_t page, std::uint64_t id,
                                   std::uint64_t index, std::string json_text) {
    std::string message =
        "[" + std::to_string(id) + "," + std::to_string(index) + "," + std::move(json_text) + "]";
    std::lock_guard lock(m_channel_mutex);
    auto waiting = waiting_channel_messages(label, page);
    if (waiting == m_channel_messages.end()) {
        m_channel_messages.push_back({label, page, std::move(message)});
    } else {
        if (!waiting->messages.empty())
            waiting->messages.push_back(',');
        waiting->messages += message;
    }
    if (m_channel_delivery == 0)
        m_channel_delivery = g_timeout_add_full(
            G_PRIORITY_DEFAULT, channel_delivery_delay_ms,
            +[](gpointer self) -> gboolean {
                auto* shell = static_cast<GtkDesktopShell*>(self);
                {
                    std::lock_guard lock(shell->m_channel_mutex);
                    shell->m_channel_delivery = 0;
                }
                // Through the queue, which drops work once the loop has ended.
                shell->post([shell] { shell->deliver_channel_messages(); });
                return G_SOURCE_REMOVE;
            },
            this, nullptr);
}

void GtkDesktopShell::deliver_channel_messages() {
    std::vector<ChannelMessages> waiting;
    {
        std::lock_guard lock(m_channel_mutex);
        waiting.swap(m_channel_messages);
    }
    for (auto const& messages : waiting) {
        auto* entry = find(messages.label);
        if (entry && entry->page == messages.page && !messages.messages.empty())
            evaluate(*entry, "window.__TAMSEL_NATIVE__?.channels([" + messages.messages + "]);");
    }
}

std::string GtkDesktopShell::take_channel_messages(std::string const& label, std::uint64_t page) {
    std::lock_guard lock(m_channel_mutex);
    auto waiting = waiting_channel_messages(label, page);
    if (waiting == m_channel_messages.end())
        return {};
    auto messages = std::move(waiting->messages);
    m_channel_messages.erase(waiting);
    return messages;
}

GtkWindow* GtkDesktopShell::dialog_parent() const {
    auto* main = find(std::string(main_window_label));
    return main ? main->window : nullptr;
}

std::future<std::vector<std::string>> GtkDesktopShell::open_files() {
    auto promise = std::make_shared<std::promise<std::vector<std::string>>>();
    auto future = promise->get_future();
    if (auto answer = test_pick_answer()) {
        promise->set_value(std::move(*answer));
        return future;
    }
    post([this, promise] {
        run_open_dialog(
            dialog_parent(), OpenKind::Files,
            [promise](std::vector<std::string> paths) { promise->set_value(std::move(paths)); });
    });
    return future;
}

std::future<std::optional<std::string>> GtkDesktopShell::choose_folder() {
    auto promise = std::make_shared<std::promise<std::optional<std::string>>>();
    auto future = promise->get_future();
    if (auto answer = test_pick_answer()) {
        promise->set_value(answer->empty() ? std::nullopt
                                           : std::optional<std::string>(answer->front()));
        return future;
    }
    post([this, promise] {
        run_open_dialog(
            dialog_parent(), OpenKind::Folder, [promise](std::vector<std::string> paths) {
                promise->set_value(paths.empty() ? std::nullopt
                                                 : std::optional<std::string>(paths.front()));
            });
    });
    return future;
}

std::future<std::optional<std::string>> GtkDesktopShell::open_file(OpenDialogOptions options) {
    auto promise = std::make_shared<std::promise<std::optional<std::string>>>();
    auto future = promise->get_future();
    if (auto answer = test_pick_answer()) {
        promise->set_value(answer->empty() ? std::nullopt
                                           : std::optional<std::string>(answer->front()));
        return future;
    }
    post([this, promise, options = std::move(options)] {
        run_open_dialog(
            dialog_parent(), OpenKind::File,
            [promise](std::vector<std::string> paths) {
                promise->set_value(paths.empty() ? std::nullopt
                                                 : std::optional<std::string>(paths.front()));
            },
            options);
    });
    return future;
}

std::future<std::optional<std::string>> GtkDesktopShell::save_file(SaveDialogOptions options) {
    auto promise = std::make_shared<std::promise<std::optional<std::string>>>();
    auto future = promise->get_future();
    post([this, promise, options = std::move(options)] {
        run_save_dialog(dialog_parent(), options, [promise](std::optional<std::string> path) {
            promise->set_value(std::move(path));
        });
    });
    return future;
}

std::future<bool> GtkDesktopShell::message(MessageOptions options) {
    auto promise = std::make_shared<std::promise<bool>>();
    auto future = promise->get_future();
    post([this, promise, options = std::move(options)] {
        run_message_box(dialog_parent(), options,
                        [promise](bool confirmed) { promise->set_value(confirmed); });
    });
    return future;
}

Result<void> GtkDesktopShell::print(std::string const& label) {
    auto* entry = TRY(window(label));
    run_print_dialog(entry->window, entry->view);
    return {};
}

Result<std::unique_ptr<DesktopShell>> DesktopShell::create(DesktopShellOptions options) {
    // When the pages paint without compositing nothing in the program draws with OpenGL, yet
    // GTK's probe of it as the display opens loads and starts the software renderer (some
    // 40 ms of the start). The user's own GDK_GL setting stays. This runs before the program
    // starts any thread, so changing the environment is safe here.
    if (!options.allow_automation && !compositing_pays())
        g_setenv("GDK_GL", "disable", FALSE);
    // The desktop knows the program by its application identifier: its desktop entry's name,
    // the windows' class (the entry's StartupWMClass) and, on Wayland, the application id.
    // GTK's start derives a capitalised class from the program name, so the class is set
    // after it.
    g_set_prgname(platform::application_identifier);
    if (!gtk_init_check(nullptr, nullptr))
        return failure("Cannot open the display.");
    gdk_set_program_class(platform::application_identifier);
    return std::unique_ptr<DesktopShell>(std::make_unique<GtkDesktopShell>(options));
}

}  // namespace tamsel::shell
