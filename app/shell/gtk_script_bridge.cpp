// The script bridge on WebKit's side: the page's calls arrive as script messages with a
// reply, go through the bridge's checks, and are answered through WebKit's reply object.
#include <algorithm>
#include <optional>
#include <string>

#include "app/shell/app_config.h"
#include "app/shell/bridge_script.h"
#include "app/shell/gtk_desktop_shell.h"

namespace tamsel::shell {

namespace {

// The name of the page's script message handler: window.webkit.messageHandlers.tamsel.
constexpr char const* message_handler_name = "tamsel";

struct FreeString {
    void operator()(char* text) const { g_free(text); }
};
using OwnedString = std::unique_ptr<char, FreeString>;

// The page a reply goes to: its window's label and the page the view showed when it called.
struct ReplyPage {
    std::string label;
    std::uint64_t page = 0;
};

// Answers a page's call through WebKit's reply object. WebKit's objects are touched only on
// the main thread: a worker's answer is posted there, with the sink kept alive until then.
class ScriptReplySink final : public ReplySink,
                              public std::enable_shared_from_this<ScriptReplySink> {
  public:
    ScriptReplySink(GtkDesktopShell& shell, WebKitScriptMessageReply* reply, JSCContext* context,
                    std::optional<ReplyPage> page)
        : m_shell(shell),
          m_reply(webkit_script_message_reply_ref(reply)),
          m_context(JSC_CONTEXT(g_object_ref(context))),
          m_page(std::move(page)) {}
    ~ScriptReplySink() override {
        auto* reply = m_reply;
        auto* context = m_context;
        m_shell.post([reply, context] {
            webkit_script_message_reply_unref(reply);
            g_object_unref(context);
        });
    }

    void send_value(std::string json_text) override { send(value_envelope(json_text)); }
    void send_pooled(PooledJson value) override { send(pooled_envelope(value)); }
    void send_error(std::string text) override { send("e" + std::move(text)); }
    bool answers_from_any_thread() const override { return true; }

  private:
    // Replies are one text: "v" and the JSON of the value (see value_envelope), "p" and a
    // value with its longer strings beside it (see pooled_envelope), or "e" and the error text,
    // after "c", the channel messages waiting for the page, and a line break when there are
    // any: the page delivers them before it settles the call, and needs no script for them.
    // WebKit makes its own string of the text's bytes, which are handed over, not copied.
    void send(std::string envelope) {
        m_shell.post([self = shared_from_this(), envelope = std::move(envelope)]() mutable {
            if (self->m_page) {
                auto messages =
                    self->m_shell.take_channel_messages(self->m_page->label, self->m_page->page);
                if (!messages.empty())
                    envelope =
                        "c" + value_envelope("[" + messages + "]").substr(1) + "\n" + envelope;
            }
            auto* held = new std::string(std::move(envelope));
            auto* bytes = g_bytes_new_with_free_func(
                held->data(), held->size(),
                +[](gpointer text) { delete static_cast<std::string*>(text); }, held);
            GObjectHandle<JSCValue> value(jsc_value_new_string_from_bytes(self->m_context, bytes));
            g_bytes_unref(bytes);
            webkit_script_message_reply_return_value(self->m_reply, value.get());
        });
    }

    GtkDesktopShell& m_shell;
    WebKitScriptMessageReply* m_reply;
    JSCContext* m_context;
    std::optional<ReplyPage> const m_page;
};

}  // namespace

WebKitUserScript* new_bridge_script(std::string_view invoke_key) {
    std::string const allow = std::string(asset_origin) + "/*";
    char const* allow_list[] = {allow.c_str(), nullptr};
    return webkit_user_script_new(bridge_script_source(asset_origin, invoke_key).c_str(),
                                  WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                  WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
}

// Each window's view has a content manager of its own, carrying the bridge script and the
// message handler, so a message names the window that sent it.
WebKitUserContentManager* GtkDesktopShell::new_content_manager(WindowEntry& entry) {
    auto* content = webkit_user_content_manager_new();
    webkit_user_content_manager_add_script(content, m_bridge_script);
    webkit_user_content_manager_register_script_message_handler_with_reply(
        content, message_handler_name, nullptr);
    g_signal_connect(
        content,
        (std::string("script-message-with-reply-received::") + message_handler_name).c_str(),
        G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                       gpointer data) -> gboolean {
            auto* entry = static_cast<WindowEntry*>(data);
            entry->shell->on_script_message(*entry, value, reply);
            return TRUE;
        }),
        &entry);
    return content;
}

void GtkDesktopShell::on_script_message(WindowEntry& entry, JSCValue* value,
                                        WebKitScriptMessageReply* reply) {
    auto* context = jsc_value_get_context(value);
    // The sender must still be one of our windows: its entry is found again by its view.
    bool const registered = std::any_of(m_windows.begin(), m_windows.end(),
                                        [&](auto const& other) { return other.get() == &entry; });
    if (!registered)
        return m_bridge.receive(
            std::nullopt, "",
            std::make_shared<ScriptReplySink>(*this, reply, context, std::nullopt));
    auto sink = std::make_shared<ScriptReplySink>(*this, reply, context,
                                                  ReplyPage{entry.label, entry.page});
    char const* uri = webkit_web_view_get_uri(entry.view);
    Sender sender{.label = entry.label, .address = uri ? uri : "", .page = entry.page};
    std::string text;
    if (jsc_value_is_string(value)) {
        OwnedString owned(jsc_value_to_string(value));
        text = owned.get();
    }
    m_bridge.receive(sender, text, sink);
}

}  // namespace tamsel::shell
