// The automation switch: with it on, a WebDriver session can drive the windows. Only the test
// harness turns it on (DesktopShellOptions::allow_automation); normal runs never do.
#include "app/shell/gtk_desktop_shell.h"

namespace tamsel::shell {

namespace {

void name_session(WebKitAutomationSession* session) {
    auto* info = webkit_application_info_new();
    webkit_application_info_set_name(info, "orvelle-tamsel");
    webkit_application_info_set_version(info, 1, 0, 4);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
}

}  // namespace

void allow_automation(WebKitWebContext* context, GtkDesktopShell& shell) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(
        context, "automation-started",
        G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
            name_session(session);
            g_signal_connect(session, "create-web-view",
                             G_CALLBACK(+[](WebKitAutomationSession*, gpointer self) {
                                 return static_cast<GtkDesktopShell*>(self)->view_for_automation();
                             }),
                             self);
        }),
        &shell);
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

}  // namespace tamsel::shell
