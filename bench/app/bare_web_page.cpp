// The least a WebKitGTK program does to answer its page's first call: one window, one view, a
// page of one inline script and a paragraph from a custom scheme, a script message handler
// with reply. It reports the answer like the program's harness commands do, and then, two
// animation frames later (as the program's page times its first chapter), its first paint.
//
// Usage: bare_web_page [--size WIDTHxHEIGHT] [--no-compositing] [--site FOLDER]
// By default the window takes GTK's natural size and the engine its own compositing policy;
// the memory bench gives the program's window size and, where the program draws without
// compositing, the same policy, so that the page's surfaces are of the same kind and size.
//
// With --site the page is FOLDER/index.html and the scheme serves the folder's other files
// by their paths: the start bench shows there a still copy of the program's first frame
// (tests/e2e/bench/first_frame_site.mjs writes it), whose own script reports as this page's.
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace {

constexpr char page[] =
    "<!doctype html><p>In the beginning God created the heaven and the earth.</p><script>"
    "const post = (text) => window.webkit.messageHandlers.bench.postMessage(text);"
    "post('hi');"
    "requestAnimationFrame(() => requestAnimationFrame(() => post('painted')));"
    "</script>";

char const* content_type(std::string const& path) {
    for (auto [extension, type] : {std::pair{".html", "text/html"},
                                   {".css", "text/css"},
                                   {".ttf", "font/ttf"},
                                   {".svg", "image/svg+xml"}})
        if (path.ends_with(extension))
            return type;
    return "application/octet-stream";
}

// A file of the site folder, by the request's path; a path that leaves the folder is refused.
void serve_site_file(WebKitURISchemeRequest* request, char const* site) {
    std::string path = webkit_uri_scheme_request_get_path(request);
    if (path.empty() || path == "/")
        path = "/index.html";
    gchar* data = nullptr;
    gsize size = 0;
    GError* error = nullptr;
    if (path.find("..") != std::string::npos)
        error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, "outside the site");
    else
        (void)g_file_get_contents((std::string(site) + path).c_str(), &data, &size, &error);
    if (error) {
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    auto* stream = g_memory_input_stream_new_from_data(data, static_cast<gssize>(size), g_free);
    webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(size),
                                     content_type(path));
    g_object_unref(stream);
}

}  // namespace

int main(int argc, char** argv) {
    int width = 0, height = 0;
    bool compositing = true;
    char const* site = nullptr;
    for (int index = 1; index < argc; ++index) {
        if (std::strcmp(argv[index], "--no-compositing") == 0)
            compositing = false;
        else if (std::strcmp(argv[index], "--size") == 0 && index + 1 < argc &&
                 std::sscanf(argv[index + 1], "%dx%d", &width, &height) == 2)
            ++index;
        else if (std::strcmp(argv[index], "--site") == 0 && index + 1 < argc)
            site = argv[++index];
        else {
            std::fprintf(stderr,
                         "usage: bare_web_page [--size WIDTHxHEIGHT] [--no-compositing] "
                         "[--site FOLDER]\n");
            return 2;
        }
    }
    // As the program does when its pages paint without compositing: GTK skips its OpenGL probe.
    if (!compositing)
        g_setenv("GDK_GL", "disable", FALSE);
    gtk_init(nullptr, nullptr);
    auto* context = webkit_web_context_new();
    webkit_web_context_register_uri_scheme(
        context, "bare",
        +[](WebKitURISchemeRequest* request, gpointer site) {
            if (site) {
                serve_site_file(request, static_cast<char const*>(site));
                return;
            }
            auto* stream = g_memory_input_stream_new_from_data(page, sizeof page - 1, nullptr);
            webkit_uri_scheme_request_finish(request, stream, sizeof page - 1, "text/html");
            g_object_unref(stream);
        },
        const_cast<char*>(site), nullptr);
    auto* content = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "bench",
                                                                           nullptr);
    g_signal_connect(
        content, "script-message-with-reply-received::bench",
        G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                       gpointer) -> gboolean {
            auto* answer = jsc_value_new_string(jsc_value_get_context(value), "ok");
            webkit_script_message_reply_return_value(reply, answer);
            g_object_unref(answer);
            char* text = jsc_value_to_string(value);
            bool const painted = g_strcmp0(text, "painted") == 0;
            g_free(text);
            std::printf(painted ? "tamsel-test: painted bare\n" : "tamsel-test: answered bare\n");
            std::fflush(stdout);
            return TRUE;
        }),
        nullptr);
    auto* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    auto* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                         "user-content-manager", content, nullptr));
    if (width > 0 && height > 0)
        gtk_window_set_default_size(GTK_WINDOW(window), width, height);
    if (!compositing)
        webkit_settings_set_hardware_acceleration_policy(
            webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)),
            WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    gtk_container_add(GTK_CONTAINER(window), view);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bare://page/");
    gtk_widget_show_all(window);
    gtk_main();
}
