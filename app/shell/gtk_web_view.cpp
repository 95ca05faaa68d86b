// The web view of a window and the rules its page lives by: the navigation lock, the page's
// life (loads, a crashed web process, window.close()) and its script dialogs.
#include <filesystem>
#include <system_error>
#include <vector>

#include "app/shell/app_config.h"
#include "app/shell/gtk_desktop_shell.h"
#include "app/shell/gtk_dialogs.h"
#include "app/shell/startup_trace.h"

namespace tamsel::shell {

// Without a render node WebKit's compositing runs on a software renderer: it costs more than
// it gives for a page of text, and on the first start of a profile its shaders are compiled
// for well over a second before the page shows.
bool compositing_pays() {
    static bool const found = [] {
        std::error_code error;
        for (std::filesystem::directory_iterator entry("/dev/dri", error), end;
             !error && entry != end; entry.increment(error))
            if (entry->path().filename().native().starts_with("renderD"))
                return true;
        return false;
    }();
    return found;
}

namespace {

void apply_page_settings(WebKitWebView* view, bool automation) {
    auto* settings = webkit_web_view_get_settings(view);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    // A view driven by WebDriver keeps compositing: with it off, the driver's script calls
    // were seen to hang on this engine (2.50), and the end-to-end tests drive the page
    // through them.
    if (!compositing_pays() && !automation)
        webkit_settings_set_hardware_acceleration_policy(settings,
                                                         WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    if (automation)
        webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
}

// The navigation lock: the top frame shows only our own pages, and no page opens a new
// window. A dropped file would navigate to a file: address and is refused the same way.
void lock_navigation(WebKitWebView* view) {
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
}

// Each committed load is a new page, whose channels and listeners start afresh; a crashed
// web process and window.close() reach the window's handler.
void follow_page_life(WebKitWebView* view, WindowEntry& entry) {
    g_signal_connect(view, "load-changed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                         if (event == WEBKIT_LOAD_COMMITTED) {
                             static_cast<WindowEntry*>(data)->page += 1;
                             trace_step("page-committed");
                         } else if (event == WEBKIT_LOAD_FINISHED) {
                             trace_step("page-finished");
                         }
                     }),
                     &entry);
    g_signal_connect(
        view, "web-process-terminated",
        G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
            auto* entry = static_cast<WindowEntry*>(data);
            entry->shell->send_window_event(entry->label, WindowEventKind::PageGone);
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
}

// The page's alert and confirm become native message boxes that answer asynchronously. A
// view driven by WebDriver keeps WebKit's own handling, which the driver can answer.
void route_script_dialogs(WebKitWebView* view) {
    g_signal_connect(
        view, "script-dialog",
        G_CALLBACK(+[](WebKitWebView* view, WebKitScriptDialog* dialog, gpointer) -> gboolean {
            if (webkit_web_view_is_controlled_by_automation(view))
                return FALSE;
            auto parent = GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(view)));
            return show_script_dialog(parent, dialog);
        }),
        nullptr);
}

bool is_editing_action(WebKitContextMenuAction action) {
    switch (action) {
        case WEBKIT_CONTEXT_MENU_ACTION_CUT:
        case WEBKIT_CONTEXT_MENU_ACTION_COPY:
        case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
        case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT:
        case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
        case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
            return true;
        default:
            return false;
    }
}

void switch_off_default_menu(WebKitWebView* view) {
    g_signal_connect(view, "context-menu",
                     G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu* menu, GdkEvent*,
                                    WebKitHitTestResult* hit, gpointer) -> gboolean {
                         bool const editable = webkit_hit_test_result_context_is_editable(hit);
                         return !limit_context_menu(menu, editable);  // TRUE: no menu
                     }),
                     nullptr);
}

}  // namespace

bool limit_context_menu(WebKitContextMenu* menu, bool editable) {
    if (!editable) {
        webkit_context_menu_remove_all(menu);
        return false;
    }
    std::vector<WebKitContextMenuItem*> dropped;
    for (GList* item = webkit_context_menu_get_items(menu); item; item = item->next) {
        auto* entry = static_cast<WebKitContextMenuItem*>(item->data);
        if (webkit_context_menu_item_is_separator(entry) ||
            !is_editing_action(webkit_context_menu_item_get_stock_action(entry)))
            dropped.push_back(entry);
    }
    for (auto* entry : dropped)
        webkit_context_menu_remove(menu, entry);
    return webkit_context_menu_get_n_items(menu) > 0;
}

WebKitWebView* GtkDesktopShell::new_web_view(WindowEntry& entry) {
    entry.content = new_content_manager(entry);
    auto* view = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", m_context, "user-content-manager",
                     entry.content, "is-controlled-by-automation", m_automation, nullptr));
    g_object_unref(entry.content);  // the view holds it
    apply_page_settings(view, m_automation);
    lock_navigation(view);
    follow_page_life(view, entry);
    route_script_dialogs(view);
    switch_off_default_menu(view);
    return view;
}

}  // namespace tamsel::shell
