// The file and folder chooser: the system's dialogs, or TAMSEL_TEST_PICK in unattended runs.
#include "app/commands/handlers.h"
#include "app/shell/test_pick.h"
#include "base/text.h"

namespace tamsel::commands {

namespace {

constexpr char const* unknown_chooser_text = "Unknown chooser";

std::string paths_answer(std::vector<std::string> const& paths) {
    json::Value array = json::Value::array();
    for (auto const& path : paths)
        array.push_back(to_valid_utf8(path));
    return json::to_compact(array);
}

}  // namespace

Answer pick_paths(Call& call) {
    auto kind = TRY(call.arguments().text("kind"));
    // The variable answers whatever kind was asked for.
    if (auto lines = shell::test_pick_answer())
        return paths_answer(*lines);
    if (kind == "files")
        return paths_answer(call.shell().open_files().get());
    if (kind == "folder") {
        auto folder = call.shell().choose_folder().get();
        return paths_answer(folder ? std::vector<std::string>{*folder}
                                   : std::vector<std::string>{});
    }
    return failure(unknown_chooser_text);
}

}  // namespace tamsel::commands
