// The asset scheme: every page and file of the front end comes from the asset table, with
// the content security policy on HTML and nothing cached.
#include <libsoup/soup.h>

#include "app/shell/app_config.h"
#include "app/shell/gtk_desktop_shell.h"

namespace tamsel::shell {

// The handler keeps only the shell's address, with no clean-up call, so the shell must outlive the
// requests of this context.
void register_asset_scheme(WebKitWebContext* context, GtkDesktopShell& shell) {
    std::string const scheme(asset_scheme);
    webkit_web_context_register_uri_scheme(
        context, scheme.c_str(),
        +[](WebKitURISchemeRequest* request, gpointer self) {
            static_cast<GtkDesktopShell*>(self)->serve(request);
        },
        &shell, nullptr);
    // Marked secure, the scheme's pages are not treated as insecure content; marked CORS-enabled,
    // it can be the target of cross-origin requests.
    auto* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

void GtkDesktopShell::serve(WebKitURISchemeRequest* request) {
    std::string_view uri = webkit_uri_scheme_request_get_uri(request);
    std::string_view path;
    if (is_own_address(uri)) {
        // What follows the origin is cut at the first ? or #, so /index.html?x=1#top looks up
        // /index.html; with neither, the whole rest is kept.
        path = uri.substr(asset_origin.size());
        path = path.substr(0, path.find_first_of("?#"));
    }
    // An address outside our origin becomes a failure here and gets the same 404 as a missing
    // asset.
    auto answer = is_own_address(uri) ? serve_asset(m_assets, path, content_security_policy)
                                      : Result<AssetResponse>(failure("not our origin"));

    // Only the body is moved out; the content type and policy are still read from the answer
    // below.
    std::string body = answer ? std::move(answer->body) : std::string("Not found");
    // The bytes are a copy of the body and the stream holds its own reference, so ours can be
    // dropped at once.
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
    // The response takes ownership of the headers, so they must not be freed here.
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace tamsel::shell
