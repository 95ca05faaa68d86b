// The commands of the windows: the notes-close handshake and the detached pane windows.
#include "app/commands/handlers.h"
#include "app/windows/close_handshake.h"
#include "app/windows/pane_windows.h"

namespace tamsel::commands {

Answer notes_closed(Call& call) {
    // The window is identified by the label carried in the request, not by an argument that the
    // page passes.
    TRY(windows::notes_closed(call.app, call.request.label));
    return null_answer();
}

Answer notes_close_pending(Call& call) {
    bool const pending = TRY(windows::notes_close_pending(call.app, call.request.label));
    // The answer is the bare JSON text true or false.
    return json::to_compact(json::Value(pending));
}

Answer open_pane(Call& call) {
    auto pane = TRY(call.arguments().text("pane"));
    TRY(windows::open_pane(call.app, pane));
    return null_answer();
}

Answer return_panes(Call& call) {
    TRY(windows::return_panes(call.app));
    // A success answers with the fixed text [] and carries no panes; the list is answered by
    // returned_panes.
    return json::to_compact(json::Value::array());
}

Answer returned_panes(Call& call) {
    auto* store = TRY(store_state(call));
    auto panes = TRY(windows::take_returned_panes(*store));
    return json::to_compact(json::Value(panes));
}

}  // namespace tamsel::commands
