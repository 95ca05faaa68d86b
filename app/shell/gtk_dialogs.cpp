/*
 * Opens GTK file choosers, message boxes and WebKit's print dialog, and passes answers on through
 * callbacks, since the calls do not wait for the user. A caller's `done` is moved to the heap,
 * travels as the signal's data pointer, and is taken back by the response handler, which calls it
 * and frees it. Choosers and message boxes share one list of waiting dialogs; a handler takes its
 * dialog off the list before calling `done`. Dismissal sends a cancel response through those same
 * handlers. The page's own alerts answer through WebKit's dialog object instead and stay out of
 * the list.
 */
#include "app/shell/gtk_dialogs.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "base/text.h"

namespace tamsel::shell {

namespace {

// Paths are bytes on Linux; the page receives them as text, invalid UTF-8 replaced.
std::string path_text(char const* path) {
    return to_valid_utf8(path ? path : "");
}

// The dialogs that a caller is waiting on and that have not answered yet, so that a shell
// ending its event loop can answer them as dismissed. Main thread only.
std::vector<GObject*>& waiting_dialogs() {
    // The list holds plain pointers and takes no reference, so a handler removes its dialog before
    // releasing or destroying it.
    static std::vector<GObject*> dialogs;
    return dialogs;
}
// Takes a void pointer so that native choosers and dialog widgets can both be passed. A dialog
// that is not listed changes nothing.
void answered(void* dialog) {
    std::erase(waiting_dialogs(), static_cast<GObject*>(dialog));
}

// `respond` becomes the owner of `done` and of the dialog's reference: it has to call answered()
// and release both.
template <typename Done>
void connect_response(GtkNativeDialog* dialog, Done* done,
                      void (*respond)(GtkNativeDialog*, int, Done*)) {
    waiting_dialogs().push_back(G_OBJECT(dialog));
    g_signal_connect(dialog, "response", G_CALLBACK(respond), done);
}

}  // namespace

namespace {

void add_filter(GtkFileChooser* files, std::optional<FileFilter> const& filter) {
    if (!filter)
        return;
    auto* added = gtk_file_filter_new();
    gtk_file_filter_set_name(added, filter->name.c_str());
    // The extension comes without its dot: "pdf" gives the pattern "*.pdf".
    gtk_file_filter_add_pattern(added, ("*." + filter->extension).c_str());
    // The chooser takes over the new filter's floating reference, so there is no unref here.
    gtk_file_chooser_add_filter(files, added);
}

}  // namespace

void run_open_dialog(GtkWindow* parent, OpenKind kind,
                     std::function<void(std::vector<std::string>)> done,
                     OpenDialogOptions const& options) {
    // Files and File share the open action and differ only in the multiple selection set below.
    auto action = kind == OpenKind::Folder ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                           : GTK_FILE_CHOOSER_ACTION_OPEN;
    // A native chooser is no widget: the reference returned here is ours, and the response handler
    // drops it.
    auto* chooser = gtk_file_chooser_native_new(nullptr, parent, action, nullptr, nullptr);
    gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(chooser), kind == OpenKind::Files);
    add_filter(GTK_FILE_CHOOSER(chooser), options.filter);
    if (options.start_folder)
        gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser),
                                            options.start_folder->c_str());
    using Done = std::function<void(std::vector<std::string>)>;
    // A signal handler gets a single data pointer and cannot capture, so the callback goes to the
    // heap.
    connect_response<Done>(
        GTK_NATIVE_DIALOG(chooser), new Done(std::move(done)),
        +[](GtkNativeDialog* dialog, int response, Done* done) {
            std::vector<std::string> paths;
            // Any other response leaves the list empty, which the caller reads as dismissed.
            if (response == GTK_RESPONSE_ACCEPT) {
                GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
                for (GSList* item = files; item; item = item->next)
                    paths.push_back(path_text(static_cast<char const*>(item->data)));
                // Both the list and its strings belong to the caller; the paths were copied above.
                g_slist_free_full(files, g_free);
            }
            // This comes before the callback: if that led to dismiss_waiting_dialogs(), a dialog
            // still listed would get a second response and `done` would be freed twice.
            answered(dialog);
            std::unique_ptr<Done> owned(done);
            (*owned)(std::move(paths));
            g_object_unref(dialog);
        });
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

namespace {

// Unattended runs answer the save dialog from TAMSEL_TEST_SAVE: an empty value cancels, a
// value ending in "/" is a folder that takes the proposed name, any other value is the path.
std::optional<std::optional<std::string>> test_save_answer(SaveDialogOptions const& options) {
    char const* value = std::getenv("TAMSEL_TEST_SAVE");
    if (!value)
        return std::nullopt;
    std::string answer(value);
    // The outer optional says that the variable is set, the inner one holds the path. Returning
    // nullopt here would mean "not set" and open the dialog.
    if (answer.empty())
        return std::optional<std::string>();
    // With the default name "notes.pdf", "/tmp/" becomes "/tmp/notes.pdf".
    if (answer.ends_with('/'))
        answer += options.default_name;
    return std::optional<std::string>(std::move(answer));
}

}  // namespace

void run_save_dialog(GtkWindow* parent, SaveDialogOptions const& options,
                     std::function<void(std::optional<std::string>)> done) {
    if (auto answer = test_save_answer(options)) {
        // Here `done` runs before run_save_dialog returns, not from a later turn of the main loop.
        done(std::move(*answer));
        return;
    }
    auto* chooser = gtk_file_chooser_native_new(options.title.c_str(), parent,
                                                GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
    auto* files = GTK_FILE_CHOOSER(chooser);
    gtk_file_chooser_set_do_overwrite_confirmation(files, TRUE);
    add_filter(files, options.filter);
    if (!options.default_name.empty())
        gtk_file_chooser_set_current_name(files, options.default_name.c_str());
    if (options.start_folder)
        gtk_file_chooser_set_current_folder(files, options.start_folder->c_str());
    using Done = std::function<void(std::optional<std::string>)>;
    connect_response<Done>(
        GTK_NATIVE_DIALOG(chooser), new Done(std::move(done)),
        +[](GtkNativeDialog* dialog, int response, Done* done) {
            std::optional<std::string> path;
            if (response == GTK_RESPONSE_ACCEPT) {
                char* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
                // The name is null when the choice has no local path; the caller then gets the
                // same empty answer as for a cancel.
                if (name)
                    path = path_text(name);
                g_free(name);
            }
            answered(dialog);
            std::unique_ptr<Done> owned(done);
            (*owned)(std::move(path));
            g_object_unref(dialog);
        });
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

namespace {

GtkWidget* new_message_box(GtkWindow* parent, bool confirm, char const* title, char const* text) {
    // The text goes in as an argument of "%s", so a percent sign in it is shown and not read as a
    // format.
    auto* box = gtk_message_dialog_new(
        parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
        confirm ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO,
        confirm ? GTK_BUTTONS_OK_CANCEL : GTK_BUTTONS_OK, "%s", text);
    if (title && *title)
        gtk_window_set_title(GTK_WINDOW(box), title);
    return box;
}

}  // namespace

void run_message_box(GtkWindow* parent, MessageOptions const& options,
                     std::function<void(bool)> done) {
    bool const confirm = options.kind == MessageKind::Confirm;
    auto* box = new_message_box(parent, confirm, options.title.c_str(), options.text.c_str());
    using Done = std::function<void(bool)>;
    // The handler's one data pointer is taken by `done`, so the box itself carries the kind.
    g_object_set_data(G_OBJECT(box), "tamsel-confirm", GINT_TO_POINTER(confirm));
    waiting_dialogs().push_back(G_OBJECT(box));
    g_signal_connect(box, "response", G_CALLBACK(+[](GtkDialog* box, int response, Done* done) {
                         bool const confirm =
                             GPOINTER_TO_INT(g_object_get_data(G_OBJECT(box), "tamsel-confirm"));
                         answered(box);
                         // Closing an alert by any means answers true; closing a confirm without
                         // OK answers false.
                         std::unique_ptr<Done> owned(done);
                         (*owned)(!confirm || response == GTK_RESPONSE_OK);
                         gtk_widget_destroy(GTK_WIDGET(box));
                     }),
                     new Done(std::move(done)));
    gtk_widget_show(box);
}

bool show_script_dialog(GtkWindow* parent, WebKitScriptDialog* dialog) {
    auto type = webkit_script_dialog_get_dialog_type(dialog);
    if (type != WEBKIT_SCRIPT_DIALOG_ALERT && type != WEBKIT_SCRIPT_DIALOG_CONFIRM)
        return false;
    bool const confirm = type == WEBKIT_SCRIPT_DIALOG_CONFIRM;
    auto* box = new_message_box(parent, confirm, nullptr, webkit_script_dialog_get_message(dialog));
    // The extra reference lets the answer come after this function has returned; the handler drops
    // it.
    webkit_script_dialog_ref(dialog);
    g_signal_connect(
        box, "response", G_CALLBACK(+[](GtkDialog* box, int response, WebKitScriptDialog* dialog) {
            // Only a confirm takes a result, and it must be set before the close, which lets the
            // page's script go on.
            if (webkit_script_dialog_get_dialog_type(dialog) == WEBKIT_SCRIPT_DIALOG_CONFIRM)
                webkit_script_dialog_confirm_set_confirmed(dialog, response == GTK_RESPONSE_OK);
            webkit_script_dialog_close(dialog);
            webkit_script_dialog_unref(dialog);
            gtk_widget_destroy(GTK_WIDGET(box));
        }),
        dialog);
    gtk_widget_show(box);
    return true;
}

void dismiss_waiting_dialogs() {
    // Iterates over a copy, because each response handler erases its dialog from the list.
    auto const dialogs = waiting_dialogs();
    for (auto* dialog : dialogs) {
        // A native chooser is not a GtkDialog, so its signal is emitted directly.
        if (GTK_IS_NATIVE_DIALOG(dialog))
            g_signal_emit_by_name(dialog, "response", GTK_RESPONSE_CANCEL);
        else
            gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
    }
}

namespace {

// Unattended runs print the page into the PDF file that TAMSEL_TEST_PRINT names, with no
// dialog; nothing when the variable is not set.
bool print_for_test(WebKitPrintOperation* operation) {
    char const* target = std::getenv("TAMSEL_TEST_PRINT");
    if (!target)
        return false;
    auto* settings = gtk_print_settings_new();
    gtk_print_settings_set_printer(settings, "Print to File");
    gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
    GError* error = nullptr;
    // The URI conversion accepts absolute paths only, so a relative target is resolved against the
    // working directory. If it fails, no output URI is set and printing still goes ahead.
    gchar* uri = g_filename_to_uri(std::filesystem::absolute(target).c_str(), nullptr, &error);
    if (uri) {
        gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, uri);
        g_free(uri);
    }
    g_clear_error(&error);
    webkit_print_operation_set_print_settings(operation, settings);
    // The operation keeps its own reference to the settings.
    g_object_unref(settings);
    webkit_print_operation_print(operation);
    return true;
}

// Both pointers are kept valid by references that run_print_dialog takes and its idle callback
// drops.
struct PendingPrint {
    GtkWindow* parent;  // may be null
    WebKitWebView* view;
};

}  // namespace

void run_print_dialog(GtkWindow* parent, WebKitWebView* view) {
    // The print dialog runs its own loop until the user closes it; it opens from the main
    // loop's next turn, so that the page has its answer as soon as the dialog is on screen.
    // The idle callback takes the record back into a unique_ptr.
    auto* pending = std::make_unique<PendingPrint>(PendingPrint{parent, view}).release();
    // The window may be closed before the idle callback runs; the references keep both objects in
    // memory until then.
    if (parent)
        g_object_ref(parent);
    g_object_ref(view);
    // Idle priority ranks below the default priority of the shell's post(), so replies already
    // queued there go out before the dialog starts its loop.
    g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE,
        +[](gpointer data) -> gboolean {
            std::unique_ptr<PendingPrint> pending(static_cast<PendingPrint*>(data));
            auto* operation = webkit_print_operation_new(pending->view);
            // The operation lives until WebKit reports that printing ended one way or the
            // other.
            auto release = G_CALLBACK(
                +[](WebKitPrintOperation* operation, gpointer) { g_object_unref(operation); });
            g_signal_connect(operation, "finished", release, nullptr);
            // A test print skips the dialog. After a cancel no printing starts to report
            // "finished", so the operation is released here.
            if (!print_for_test(operation) &&
                webkit_print_operation_run_dialog(operation, pending->parent) ==
                    WEBKIT_PRINT_OPERATION_RESPONSE_CANCEL)
                g_object_unref(operation);
            g_object_unref(pending->view);
            if (pending->parent)
                g_object_unref(pending->parent);
            // Removing the source makes the callback run once, which matters because it frees the
            // record.
            return G_SOURCE_REMOVE;
        },
        pending, nullptr);
}

}  // namespace tamsel::shell
