#pragma once

// The GTK shell's own class, shared by the files of the shell library only (gtk_shell.h is the
// interface the program sees). GtkDesktopShell's members are defined in several files, one
// responsibility each:
//   gtk_shell.cpp            life cycle, the main-loop queue, the window registry and its
//                            events, page events and channels, dialogs
//   gtk_web_view.cpp         `new_web_view`: the view of a window and its page rules
//   gtk_script_bridge.cpp    `on_script_message`: the page's calls into the bridge
//   gtk_asset_scheme.cpp     `serve`: the asset scheme
//   gtk_window_geometry.cpp  sizes, places, monitors and window states
//   gtk_automation.cpp       `view_for_automation`: the WebDriver switch

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "app/shell/assets.h"
#include "app/shell/bridge.h"
#include "app/shell/gtk_shell.h"

namespace tamsel::shell {

template <typename T>
struct GObjectUnref {
    void operator()(T* object) const {
        if (object)
            g_object_unref(object);
    }
};
template <typename T>
using GObjectHandle = std::unique_ptr<T, GObjectUnref<T>>;

class GtkDesktopShell;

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

// The asset scheme on the shared web context: registered as secure and CORS-enabled, each
// request answered by `shell.serve`.
void register_asset_scheme(WebKitWebContext* context, GtkDesktopShell& shell);

// The page's end of the bridge as a user script, injected at document start into our own
// origin's top frame only. The caller owns the script.
WebKitUserScript* new_bridge_script(std::string_view invoke_key);

// What is left of the web engine's context menu for a right-click: nothing outside editable
// fields (its Back, Forward, Stop and Reload would let a click reload the application page and
// lose unsaved work), and in an editable field only the editing actions (cut, copy, paste,
// delete, select all). Returns whether the menu is to be shown.
bool limit_context_menu(WebKitContextMenu* menu, bool editable);

// Whether the machine has a graphics device that renders (a DRM render node), so that the
// web views composite their pages; without one they paint without compositing.
bool compositing_pays();

// Lets WebDriver sessions drive the windows: each session gets an application name, and
// its web views come from `shell.view_for_automation`.
void allow_automation(WebKitWebContext* context, GtkDesktopShell& shell);

class GtkDesktopShell final : public DesktopShell {
  public:
    explicit GtkDesktopShell(DesktopShellOptions const& options);
    ~GtkDesktopShell() override;

    int run() override;
    void end_posted_work() override;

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
    // Main thread: takes the channel messages waiting for the page, as the items of a JSON
    // array ("[id,index,message],..."), for a reply to that page to carry; empty when none wait.
    std::string take_channel_messages(std::string const& label, std::uint64_t page);
    std::future<std::vector<std::string>> open_files() override;
    std::future<std::optional<std::string>> choose_folder() override;
    std::future<std::optional<std::string>> save_file(SaveDialogOptions options) override;
    std::future<std::optional<std::string>> open_file(OpenDialogOptions options) override;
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
    std::unique_ptr<WindowEntry> new_window(WindowOptions const& options);
    void connect_window_signals(WindowEntry& entry);
    WebKitWebView* new_web_view(WindowEntry& entry);
    WebKitUserContentManager* new_content_manager(WindowEntry& entry);
    void evaluate(WindowEntry& entry, std::string const& script);
    GtkWindow* dialog_parent() const;
    void drain();
    void deliver_channel_messages();

    // Constant after construction.
    AssetTable const m_assets;
    bool const m_automation;
    Bridge m_bridge;
    WebKitWebContext* m_context = nullptr;
    WebKitUserScript* m_bridge_script = nullptr;
    GMainLoop* m_loop = nullptr;

    // Main thread only.
    std::vector<std::unique_ptr<WindowEntry>> m_windows;  // in creation order
    WindowEventHandler m_window_events;
    ExitHandler m_on_exit;
    int m_automation_windows = 0;

    std::atomic<int> m_exit_code{0};

    // Channel messages not yet delivered, gathered for each page they go to.
    struct ChannelMessages {
        std::string label;
        std::uint64_t page = 0;
        std::string messages;  // "[id,index,message]" items, comma-separated
    };
    std::mutex m_channel_mutex;
    std::vector<ChannelMessages> m_channel_messages;  // guarded by m_channel_mutex
    // Those for the page, or the end; the caller holds m_channel_mutex.
    std::vector<ChannelMessages>::iterator waiting_channel_messages(std::string const& label,
                                                                    std::uint64_t page);
    guint m_channel_delivery = 0;  // guarded by m_channel_mutex: its timer

    std::mutex m_queue_mutex;
    std::deque<std::function<void()>> m_queue;  // guarded by m_queue_mutex
    bool m_drain_scheduled = false;             // guarded by m_queue_mutex
    bool m_ended = false;                       // guarded by m_queue_mutex: the loop ended
};

}  // namespace tamsel::shell
