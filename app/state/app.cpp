/*
 * Words the error that `managed` returns when a state's pointer is empty.
 */
#include "app/state/app.h"

namespace tamsel {

std::string state_not_managed_text(std::string_view state, std::string_view command) {
    return "The " + std::string(state) + " state is not managed, so command `" +
           std::string(command) + "` cannot run.";
}

}  // namespace tamsel
