#include "app/shell/gtk_shell.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <deque>
#include <mutex>
#include <thread>

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include "app/shell/app_config.h"
#include "app/shell/bridge.h"
#include "app/shell/bridge_script.h"
#include "app/shell/gtk_dialogs.h"
#include "app/shell/permissions.h"
#include "app/shell/test_pick.h"

namespace tamsel::shell {

namespace {

// The name of the page's script message handler: window.webkit.messageHandlers.tamsel.
constexpr char const* message_handler_name = "tamsel";

template <typename T>
struct GObjectUnref {
    void operator()(T* object) const {
        if (object)
            g_object_unref(object);
    }
};
template <typename T>
using GObjectHandle = std::unique_ptr<T, GObjectUnref<T>>;

struct FreeString {
    void operator()(char* text) const { g_free(text); }
};
using OwnedString = std::unique_ptr<char, FreeString>;

class GtkDesktopShell;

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

// One window of the registry: a GTK window holding one web view with its own content
// manager, so that a script message tells which view sent it.
struct WindowEntry {
    GtkDesktopShell* shell = nullptr;
    std::string label;
    GtkWindow* window = nullptr;
    WebKitWebView* view = nullptr;
    WebKitUserContentManager* content = nullptr;
    std::uint64_t page = 0;
    int width = 0, height = 0, x = 0, y = 0;  // last configure event, logical
    bool handed_to_automation = false;
};

// Answers a page's call through WebKit's reply object. WebKit's objects are touched only on
// the main thread: a worker's answer is posted there, with the sink kept alive until then.
class ScriptReplySink final : public ReplySink,
                              public std::enable_shared_from_this<ScriptReplySink> {
  public:
    ScriptReplySink(Shell& shell, WebKitScriptMessageReply* reply, JSCContext* context)
        : m_shell(shell),
          m_reply(webkit_script_message_reply_ref(reply)),
          m_context(JSC_CONTEXT(g_object_ref(context))) {}
    ~ScriptReplySink() override {
        auto* reply = m_reply;
        auto* context = m_context;
        m_shell.post([reply, context] {
            webkit_script_message_reply_unref(reply);
            g_object_unref(context);
        });
    }

    void send_value(std::string json_text) override { send("v" + std::move(json_text)); }
    void send_error(std::string text) override { send("e" + std::move(text)); }

  private:
    // Replies are one text: "v" and the JSON of the value, or "e" and the error text.
    void send(std::string envelope) {
        m_shell.post([self = shared_from_this(), envelope = std::move(envelope)] {
            auto* bytes = g_bytes_new(envelope.data(), envelope.size());
            GObjectHandle<JSCValue> value(jsc_value_new_string_from_bytes(self->m_context, bytes));
            g_bytes_unref(bytes);
            webkit_script_message_reply_return_value(self->m_reply, value.get());
        });
    }

    Shell& m_shell;
    WebKitScriptMessageReply* m_reply;
    JSCContext* m_context;
};

class GtkDesktopShell final : public DesktopShell {
  public:
    explicit GtkDesktopShell(DesktopShellOptions const& options);
    ~GtkDesktopShell() override;

    int run() override;

    void post(std::function<void()> work) override;
    void request_exit(int code) override;
    void set_dispatcher(Dispatcher* dispatcher) override { m_bridge.set_dispatcher(dispatcher); }
    void set_window_event_handler(WindowEventHandler handler) override {
        m_window_events = std::move(handler);
    }
    void set_exit_handler(ExitHandler handler) override { m_on_exit = std::move(handler); }

    Result<void> create_window(WindowOptions const& options) override;
    bool has_window(std::string const& label) const override { return find(label) != nullptr; }
    std::vector<std::string> window_labels() const override;
    Result<void> show(std::string const& label) override;
    Result<void> focus(std::string const& label) override;
    Result<void> center(std::string const& label) override;
    Result<void> maximize(std::string const& label) override;
    Result<void> set_min_inner_size(std::string const& label, LogicalSize size) override;
    Result<void> set_inner_size(std::string const& label, LogicalSize size) override;
    Result<PhysicalSize> inner_size(std::string const& label) const override;
    Result<PhysicalPosition> outer_position(std::string const& label) const override;
    Result<void> set_position(std::string const& label, PhysicalPosition position) override;
    Result<bool> is_minimized(std::string const& label) const override;
    Result<bool> is_maximized(std::string const& label) const override;
    Result<double> scale_factor(std::string const& label) const override;
    Result<void> close(std::string const& label) override;
    Result<void> destroy(std::string const& label) override;
    Result<std::optional<Monitor>> current_monitor(std::string const& label) const override;
    Result<std::vector<Monitor>> monitors() const override;
    Result<void> emit(EventTarget const& target, std::string const& event,
                      json::Value const& payload) override;
    void send_channel(std::string const& label, std::uint64_t page, std::uint64_t id,
                      std::uint64_t index, std::string json_text) override;
    std::future<std::vector<std::string>> open_files() override;
    std::future<std::optional<std::string>> choose_folder() override;
    std::future<std::optional<std::string>> save_file(SaveDialogOptions options) override;
    std::future<bool> message(MessageOptions options) override;
    Result<void> print(std::string const& label) override;

    // Signal handlers.
    void serve(WebKitURISchemeRequest* request);
    void on_script_message(WindowEntry& entry, JSCValue* value, WebKitScriptMessageReply* reply);
    bool on_delete(WindowEntry& entry);
    void on_destroyed(WindowEntry& entry);
    void on_configure(WindowEntry& entry, GdkEventConfigure const& event);
    void send_window_event(std::string const& label, WindowEventKind kind);
    void send_to_all_windows(WindowEventKind kind);
    WebKitWebView* view_for_automation();

  private:
    WindowEntry* find(std::string const& label) const;
    Result<WindowEntry*> window(std::string const& label) const;
    WebKitWebView* new_web_view(WindowEntry& entry);
    void evaluate(WindowEntry& entry, std::string const& script);
    GtkWindow* dialog_parent() const;
    void drain();

    AssetTable const m_assets;
    bool const m_automation;
    std::thread::id const m_main_thread = std::this_thread::get_id();
    Bridge m_bridge;
    WebKitWebContext* m_context = nullptr;
    WebKitUserScript* m_bridge_script = nullptr;
    GMainLoop* m_loop = nullptr;
    std::vector<std::unique_ptr<WindowEntry>> m_windows;  // in creation order
    WindowEventHandler m_window_events;
    ExitHandler m_on_exit;
    std::atomic<int> m_exit_code{0};
    int m_automation_windows = 0;

    std::mutex m_queue_mutex;
    std::deque<std::function<void()>> m_queue;  // guarded by m_queue_mutex
    bool m_drain_scheduled = false;             // guarded by m_queue_mutex
};

GtkDesktopShell::GtkDesktopShell(DesktopShellOptions const& options)
    : m_assets(options.assets),
      m_automation(options.allow_automation),
      m_bridge(*this, random_invoke_key()) {
    WebKitWebsiteDataManager* data = nullptr;
    if (options.website_data_folder && options.website_cache_folder)
        data = webkit_website_data_manager_new(
            "base-data-directory", options.website_data_folder->c_str(), "base-cache-directory",
            options.website_cache_folder->c_str(), nullptr);
    else
        data = webkit_website_data_manager_new_ephemeral();
    m_context = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    webkit_web_context_set_cache_model(m_context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

    webkit_web_context_register_uri_scheme(
        m_context, std::string(asset_scheme).c_str(),
        +[](WebKitURISchemeRequest* request, gpointer self) {
            static_cast<GtkDesktopShell*>(self)->serve(request);
        },
        this, nullptr);
    auto* security = webkit_web_context_get_security_manager(m_context);
    webkit_security_manager_register_uri_scheme_as_secure(security,
                                                          std::string(asset_scheme).c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security,
                                                                std::string(asset_scheme).c_str());

    std::string const allow = std::string(asset_origin) + "/*";
    char const* allow_list[] = {allow.c_str(), nullptr};
    m_bridge_script =
        webkit_user_script_new(bridge_script_source(asset_origin, m_bridge.key()).c_str(),
                               WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);

    if (m_automation) {
        webkit_web_context_set_automation_allowed(m_context, TRUE);
        g_signal_connect(
            m_context, "automation-started",
            G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
                auto* info = webkit_application_info_new();
                webkit_application_info_set_name(info, "orvelle-tamsel");
                webkit_application_info_set_version(info, 1, 0, 4);
                webkit_automation_session_set_application_info(session, info);
                webkit_application_info_unref(info);
                g_signal_connect(
                    session, "create-web-view",
                    G_CALLBACK(+[](WebKitAutomationSession*, gpointer self) {
                        return static_cast<GtkDesktopShell*>(self)->view_for_automation();
                    }),
                    self);
            }),
            this);
    }

    // The page may follow the system theme; the windows tell their handler when it changes.
    auto* settings = gtk_settings_get_default();
    auto theme_changed = G_CALLBACK(+[](GObject*, GParamSpec*, gpointer self) {
        static_cast<GtkDesktopShell*>(self)->send_to_all_windows(WindowEventKind::ThemeChanged);
    });
    g_signal_connect(settings, "notify::gtk-theme-name", theme_changed, this);
    g_signal_connect(settings, "notify::gtk-application-prefer-dark-theme", theme_changed, this);

    set_default_icon(options.icon_png);
    m_loop = g_main_loop_new(nullptr, FALSE);
}

GtkDesktopShell::~GtkDesktopShell() {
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

void GtkDesktopShell::post(std::function<void()> work) {
    std::lock_guard lock(m_queue_mutex);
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

WebKitWebView* GtkDesktopShell::new_web_view(WindowEntry& entry) {
    entry.content = webkit_user_content_manager_new();
    webkit_user_content_manager_add_script(entry.content, m_bridge_script);
    webkit_user_content_manager_register_script_message_handler_with_reply(
        entry.content, message_handler_name, nullptr);
    g_signal_connect(
        entry.content,
        (std::string("script-message-with-reply-received::") + message_handler_name).c_str(),
        G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                       gpointer data) -> gboolean {
            auto* entry = static_cast<WindowEntry*>(data);
            entry->shell->on_script_message(*entry, value, reply);
            return TRUE;
        }),
        &entry);

    auto* view = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", m_context, "user-content-manager",
                     entry.content, "is-controlled-by-automation", m_automation, nullptr));
    g_object_unref(entry.content);  // the view holds it

    auto* settings = webkit_web_view_get_settings(view);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    if (m_automation)
        webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);

    // The navigation lock: the top frame shows only our own pages, and no page opens a new
    // window. A dropped file would navigate to a file: address and is refused the same way.
    g_signal_connect(view, "decide-policy",
                     G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision,
                                    WebKitPolicyDecisionType type, gpointer) -> gboolean {
                         if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
                             webkit_policy_decision_ignore(decision);
                             return TRUE;
                         }
                         if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION)
                             return FALSE;
                         auto* action = webkit_navigation_policy_decision_get_navigation_action(
                             WEBKIT_NAVIGATION_POLICY_DECISION(decision));
                         char const* uri = webkit_uri_request_get_uri(
                             webkit_navigation_action_get_request(action));
                         if (uri && is_own_address(uri))
                             return FALSE;
                         webkit_policy_decision_ignore(decision);
                         return TRUE;
                     }),
                     nullptr);
    g_signal_connect(view, "create",
                     G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*,
                                    gpointer) -> GtkWidget* { return nullptr; }),
                     nullptr);
    g_signal_connect(view, "load-changed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                         if (event == WEBKIT_LOAD_COMMITTED)
                             static_cast<WindowEntry*>(data)->page += 1;
                     }),
                     &entry);
    // window.close() from the page, or a WebDriver session closing its window, is a close
    // request like the user's: the event handler may hold it back.
    g_signal_connect(view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer data) {
                         auto* entry = static_cast<WindowEntry*>(data);
                         std::string label = entry->label;
                         (void)entry->shell->close(label);
                     }),
                     &entry);
    // The page's alert and confirm become native message boxes that answer asynchronously.
    // A view driven by WebDriver keeps WebKit's own handling, which the driver can answer.
    g_signal_connect(
        view, "script-dialog",
        G_CALLBACK(+[](WebKitWebView* view, WebKitScriptDialog* dialog, gpointer) -> gboolean {
            if (webkit_web_view_is_controlled_by_automation(view))
                return FALSE;
            auto parent = GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(view)));
            return show_script_dialog(parent, dialog);
        }),
        nullptr);
    return view;
}

Result<void> GtkDesktopShell::create_window(WindowOptions const& options) {
    if (find(options.label))
        return failure("A window labelled " + options.label + " exists already.");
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

    auto* raw = entry.get();
    g_signal_connect(entry->window, "delete-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                         auto* entry = static_cast<WindowEntry*>(data);
                         return entry->shell->on_delete(*entry);
                     }),
                     raw);
    g_signal_connect(entry->window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                         auto* entry = static_cast<WindowEntry*>(data);
                         entry->shell->on_destroyed(*entry);
                     }),
                     raw);
    g_signal_connect(
        entry->window, "configure-event",
        G_CALLBACK(+[](GtkWidget*, GdkEventConfigure* event, gpointer data) -> gboolean {
            auto* entry = static_cast<WindowEntry*>(data);
            entry->shell->on_configure(*entry, *event);
            return FALSE;
        }),
        raw);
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
    g_signal_connect(entry->window, "focus-in-event", focus_changed(true), raw);
    g_signal_connect(entry->window, "focus-out-event", focus_changed(false), raw);
    g_signal_connect(entry->window, "notify::scale-factor",
                     G_CALLBACK(+[](GObject*, GParamSpec*, gpointer data) {
                         auto* entry = static_cast<WindowEntry*>(data);
                         entry->shell->send_window_event(entry->label,
                                                         WindowEventKind::ScaleFactorChanged);
                     }),
                     raw);

    m_windows.push_back(std::move(entry));
    if (options.min_inner_size)
        TRY(set_min_inner_size(options.label, *options.min_inner_size));
    webkit_web_view_load_uri(raw->view, page_address(options.address).c_str());
    if (options.visible)
        gtk_widget_show(GTK_WIDGET(raw->window));
    return {};
}

WebKitWebView* GtkDesktopShell::view_for_automation() {
    // The first session's browsing context is the main window; later ones get windows of
    // their own, which may call commands but not use events.
    for (auto& entry : m_windows) {
        if (!entry->handed_to_automation) {
            entry->handed_to_automation = true;
            gtk_widget_show(GTK_WIDGET(entry->window));
            return entry->view;
        }
    }
    std::string label = "automation-" + std::to_string(++m_automation_windows);
    WindowOptions options;
    options.label = label;
    options.address = "index.html";
    options.title = label;
    if (!create_window(options))
        return nullptr;
    auto* entry = find(label);
    entry->handed_to_automation = true;
    return entry->view;
}

void GtkDesktopShell::serve(WebKitURISchemeRequest* request) {
    std::string_view uri = webkit_uri_scheme_request_get_uri(request);
    std::string_view path;
    if (is_own_address(uri)) {
        path = uri.substr(asset_origin.size());
        path = path.substr(0, path.find_first_of("?#"));
    }
    auto answer = is_own_address(uri) ? serve_asset(m_assets, path, content_security_policy)
                                      : Result<AssetResponse>(failure("not our origin"));

    std::string body = answer ? std::move(answer->body) : std::string("Not found");
    auto* bytes = g_bytes_new(body.data(), body.size());
    GObjectHandle<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
    g_bytes_unref(bytes);
    GObjectHandle<WebKitURISchemeResponse> response(
        webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(body.size())));
    webkit_uri_scheme_response_set_status(response.get(), answer ? 200 : 404, nullptr);
    webkit_uri_scheme_response_set_content_type(
        response.get(), answer ? answer->content_type.c_str() : "text/plain; charset=utf-8");
    auto* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    // Nothing is cached: every answer comes fresh from the table.
    soup_message_headers_append(headers, "Cache-Control", "no-store");
    soup_message_headers_append(
        headers, "Content-Type",
        answer ? answer->content_type.c_str() : "text/plain; charset=utf-8");
    if (answer && answer->content_security_policy)
        soup_message_headers_append(headers, "Content-Security-Policy",
                                    answer->content_security_policy->c_str());
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void GtkDesktopShell::on_script_message(WindowEntry& entry, JSCValue* value,
                                        WebKitScriptMessageReply* reply) {
    auto sink = std::make_shared<ScriptReplySink>(*this, reply, jsc_value_get_context(value));
    // The sender must still be one of our windows: its entry is found again by its view.
    bool const registered = std::any_of(m_windows.begin(), m_windows.end(),
                                        [&](auto const& other) { return other.get() == &entry; });
    if (!registered)
        return m_bridge.receive(std::nullopt, "", sink);
    char const* uri = webkit_web_view_get_uri(entry.view);
    Sender sender{.label = entry.label, .address = uri ? uri : "", .page = entry.page};
    std::string text;
    if (jsc_value_is_string(value)) {
        OwnedString owned(jsc_value_to_string(value));
        text = owned.get();
    }
    m_bridge.receive(sender, text, sink);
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

Result<void> GtkDesktopShell::show(std::string const& label) {
    auto* entry = TRY(window(label));
    gtk_widget_show(GTK_WIDGET(entry->window));
    return {};
}

Result<void> GtkDesktopShell::focus(std::string const& label) {
    auto* entry = TRY(window(label));
    gtk_window_present(entry->window);
    return {};
}

Result<void> GtkDesktopShell::center(std::string const& label) {
    auto* entry = TRY(window(label));
    auto monitor = TRY(current_monitor(label));
    if (!monitor) {
        gtk_window_set_position(entry->window, GTK_WIN_POS_CENTER);
        return {};
    }
    int width = 0, height = 0;
    gtk_window_get_size(entry->window, &width, &height);
    double const scale = monitor->scale;
    int const x =
        static_cast<int>(monitor->position.x / scale + (monitor->size.width / scale - width) / 2);
    int const y =
        static_cast<int>(monitor->position.y / scale + (monitor->size.height / scale - height) / 2);
    gtk_window_move(entry->window, x, y);
    return {};
}

Result<void> GtkDesktopShell::maximize(std::string const& label) {
    auto* entry = TRY(window(label));
    gtk_window_maximize(entry->window);
    return {};
}

Result<void> GtkDesktopShell::set_min_inner_size(std::string const& label, LogicalSize size) {
    auto* entry = TRY(window(label));
    GdkGeometry hints{};
    hints.min_width = static_cast<int>(size.width);
    hints.min_height = static_cast<int>(size.height);
    gtk_window_set_geometry_hints(entry->window, nullptr, &hints, GDK_HINT_MIN_SIZE);
    return {};
}

Result<void> GtkDesktopShell::set_inner_size(std::string const& label, LogicalSize size) {
    auto* entry = TRY(window(label));
    int const width = std::max(1, static_cast<int>(std::lround(size.width)));
    int const height = std::max(1, static_cast<int>(std::lround(size.height)));
    gtk_window_set_default_size(entry->window, width, height);
    gtk_window_resize(entry->window, width, height);
    return {};
}

Result<PhysicalSize> GtkDesktopShell::inner_size(std::string const& label) const {
    auto* entry = TRY(window(label));
    int width = 0, height = 0;
    gtk_window_get_size(entry->window, &width, &height);
    auto const scale =
        static_cast<std::uint32_t>(gtk_widget_get_scale_factor(GTK_WIDGET(entry->window)));
    return PhysicalSize{static_cast<std::uint32_t>(width) * scale,
                        static_cast<std::uint32_t>(height) * scale};
}

Result<PhysicalPosition> GtkDesktopShell::outer_position(std::string const& label) const {
    auto* entry = TRY(window(label));
    int x = 0, y = 0;
    gtk_window_get_position(entry->window, &x, &y);
    int const scale = gtk_widget_get_scale_factor(GTK_WIDGET(entry->window));
    return PhysicalPosition{x * scale, y * scale};
}

Result<void> GtkDesktopShell::set_position(std::string const& label, PhysicalPosition position) {
    auto* entry = TRY(window(label));
    int const scale = gtk_widget_get_scale_factor(GTK_WIDGET(entry->window));
    gtk_window_move(entry->window, position.x / scale, position.y / scale);
    return {};
}

Result<bool> GtkDesktopShell::is_minimized(std::string const& label) const {
    auto* entry = TRY(window(label));
    auto* gdk_window = gtk_widget_get_window(GTK_WIDGET(entry->window));
    return gdk_window && (gdk_window_get_state(gdk_window) & GDK_WINDOW_STATE_ICONIFIED);
}

Result<bool> GtkDesktopShell::is_maximized(std::string const& label) const {
    auto* entry = TRY(window(label));
    return gtk_window_is_maximized(entry->window) != FALSE;
}

Result<double> GtkDesktopShell::scale_factor(std::string const& label) const {
    auto* entry = TRY(window(label));
    return static_cast<double>(gtk_widget_get_scale_factor(GTK_WIDGET(entry->window)));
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

namespace {

Monitor monitor_from(GdkMonitor* monitor) {
    GdkRectangle area{};
    gdk_monitor_get_geometry(monitor, &area);
    int const scale = gdk_monitor_get_scale_factor(monitor);
    char const* model = gdk_monitor_get_model(monitor);
    return Monitor{
        .name = model ? std::optional<std::string>(model) : std::nullopt,
        .position = {area.x * scale, area.y * scale},
        .size = {static_cast<std::uint32_t>(area.width * scale),
                 static_cast<std::uint32_t>(area.height * scale)},
        .scale = static_cast<double>(scale),
    };
}

}  // namespace

Result<std::optional<Monitor>> GtkDesktopShell::current_monitor(std::string const& label) const {
    auto* entry = TRY(window(label));
    auto* display = gtk_widget_get_display(GTK_WIDGET(entry->window));
    GdkMonitor* monitor = nullptr;
    if (auto* gdk_window = gtk_widget_get_window(GTK_WIDGET(entry->window))) {
        monitor = gdk_display_get_monitor_at_window(display, gdk_window);
    } else {
        int x = 0, y = 0;
        gtk_window_get_position(entry->window, &x, &y);
        monitor = gdk_display_get_monitor_at_point(display, x, y);
    }
    if (!monitor)
        return std::optional<Monitor>();
    return std::optional<Monitor>(monitor_from(monitor));
}

Result<std::vector<Monitor>> GtkDesktopShell::monitors() const {
    auto* display = gdk_display_get_default();
    std::vector<Monitor> all;
    int const count = gdk_display_get_n_monitors(display);
    for (int index = 0; index < count; ++index)
        all.push_back(monitor_from(gdk_display_get_monitor(display, index)));
    return all;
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
    json::Value message = {{"event", event},
                           {"target", target.label ? json::Value(*target.label) : json::Value()},
                           {"payload", payload}};
    std::string const script = "window.__TAMSEL_NATIVE__?.event(" + json::to_compact(message) + ")";
    for (auto* entry : targets)
        if (may_listen(entry->label))
            evaluate(*entry, script);
    return {};
}

void GtkDesktopShell::send_channel(std::string const& label, std::uint64_t page, std::uint64_t id,
                                   std::uint64_t index, std::string json_text) {
    post([this, label, page, id, index, json_text = std::move(json_text)] {
        auto* entry = find(label);
        if (!entry || entry->page != page)
            return;
        evaluate(*entry, "window.__TAMSEL_NATIVE__?.channel(" + std::to_string(id) + "," +
                             std::to_string(index) + "," + json_text + ")");
    });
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

}  // namespace

Result<std::unique_ptr<DesktopShell>> DesktopShell::create(DesktopShellOptions options) {
    if (!gtk_init_check(nullptr, nullptr))
        return failure("Cannot open the display.");
    return std::unique_ptr<DesktopShell>(new GtkDesktopShell(options));
}

}  // namespace tamsel::shell
