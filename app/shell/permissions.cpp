/*
 * Decides event rights from the window's label alone; a bare "pane-" with no id after it gets
 * none.
 */
#include "app/shell/permissions.h"

namespace tamsel::shell {

namespace {

bool is_pane_window(std::string_view label) {
    return label.starts_with("pane-") && label.size() > 5;
}

}  // namespace

bool may_listen(std::string_view label) {
    return label == "main" || is_pane_window(label);
}

bool may_emit(std::string_view label) {
    return label == "main";
}

}  // namespace tamsel::shell
