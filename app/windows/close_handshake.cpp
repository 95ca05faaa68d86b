#include "app/windows/close_handshake.h"

#include <vector>

#include "app/shell/app_config.h"
#include "app/windows/pane_windows.h"

namespace tamsel::windows {

namespace {

// What a confirmation leads to once the handshake's lock is released.
enum class Next { Nothing, Exit, CloseWindow };

// The pane window has closed through its own handshake: it is no longer detached, and the
// main window takes its pane back on its next returned_panes call.
void return_pane(Store& store, std::string_view pane) {
    (void)store.settings().state().with_lock([&](StoredSettings& stored) {
        pane_window_entry(stored.settings, pane)["open"] = false;
        store.settings().save_or_report(stored);
    });
    (void)store.returned().with_lock(
        [&](std::vector<std::string>& returned) { returned.emplace_back(pane); });
}

// With the NoteClosing lock held; takes the Store locks after it, one at a time.
Next confirm(App& app, NoteClosingState& state, std::string const& label) {
    if (!state.closing || !state.closing->labels.erase(label))
        return Next::Nothing;
    bool const main = state.closing->main;
    bool const done = state.closing->labels.empty();
    if (done)
        state.closing.reset();
    if (main)
        return done ? Next::Exit : Next::Nothing;
    if (is_pane_window(label) && app.store)
        return_pane(*app.store, pane_of(label));
    return Next::CloseWindow;
}

// Outside the lock: destroying a window sends its Destroyed event, whose handler takes the
// lock again.
Result<void> carry_out(App& app, std::string const& label, Next next) {
    switch (next) {
        case Next::Nothing:
            break;
        case Next::Exit:
            app.shell.request_exit(0);
            break;
        case Next::CloseWindow:
            TRY(app.shell.destroy(label));
            break;
    }
    return {};
}

// A window whose page is gone confirms at once. Posted, so that its window is never
// destroyed inside one of its own signal handlers.
void confirm_later(App& app, std::string const& label) {
    app.shell.post([&app, label] { (void)notes_closed(app, label); });
}

}  // namespace

void on_close_requested(App& app, std::string const& label, shell::WindowEvent& event) {
    event.prevent_close();
    bool const main = label == shell::main_window_label;
    std::vector<std::string> const concerned =
        main ? app.shell.window_labels() : std::vector<std::string>{label};
    std::vector<std::string> gone;
    if (app.note_closing) {
        // Poisoned: nothing is recorded, but the windows are still asked to save.
        (void)app.note_closing->with_lock([&](NoteClosingState& state) {
            if (main)
                state.closing =
                    Closing{.labels = {concerned.begin(), concerned.end()}, .main = true};
            else if (state.closing)
                state.closing->labels.insert(label);
            else
                state.closing = Closing{.labels = {label}, .main = false};
            for (auto const& window : concerned)
                if (state.pages_gone.contains(window))
                    gone.push_back(window);
        });
    }
    for (auto const& window : concerned)
        (void)app.shell.emit(shell::EventTarget::window(window), notes_close_event, json::Value());
    for (auto const& window : gone)
        confirm_later(app, window);
}

Result<void> notes_closed(App& app, std::string const& label) {
    auto* closing = TRY(managed(app.note_closing, "NoteClosing", "notes_closed"));
    auto next = TRY(
        closing->with_lock([&](NoteClosingState& state) { return confirm(app, state, label); }));
    return carry_out(app, label, next);
}

Result<bool> notes_close_pending(App& app, std::string const& label) {
    auto* closing = TRY(managed(app.note_closing, "NoteClosing", "notes_close_pending"));
    return closing->with_lock([&](NoteClosingState& state) {
        return state.closing && state.closing->labels.contains(label);
    });
}

void on_page_gone(App& app, std::string const& label) {
    if (!app.note_closing)
        return;
    auto waited_for = app.note_closing->with_lock([&](NoteClosingState& state) {
        state.pages_gone.insert(label);
        return state.closing && state.closing->labels.contains(label);
    });
    if (waited_for && *waited_for)
        confirm_later(app, label);
}

void on_window_destroyed(App& app, std::string const& label) {
    if (app.note_closing)
        (void)app.note_closing->with_lock(
            [&](NoteClosingState& state) { state.pages_gone.erase(label); });
}

}  // namespace tamsel::windows
