// The notes command: every read and write of the personal notes from the pages.
#include <algorithm>
#include <array>

#include "app/commands/handlers.h"
#include "app/commands/notes_replies.h"
#include "engine/notes/passage_matching.h"

namespace tamsel::commands {

namespace {

namespace fs = std::filesystem;
using notes::NotesStore;

constexpr char const* unknown_action_text = "Unknown notes action";
constexpr char const* notes_changed_event = "notes-changed";
// The actions after which every window reloads its notes.
constexpr std::array<std::string_view, 3> changing_actions = {"save", "import", "restore"};

// A member of the action's arguments: a text that is missing or not a text reads as "", and
// so does every member when the arguments are no object.
std::string member_text(json::Value const& args, char const* key) {
    if (!args.is_object())
        return {};
    auto found = args.find(key);
    if (found == args.end() || !found->is_string())
        return {};
    return found->get<std::string>();
}

// A record member, taken out of the arguments; null when it is missing.
json::Value take_member(json::Value& args, char const* key) {
    if (!args.is_object())
        return nullptr;
    auto found = args.find(key);
    if (found == args.end())
        return nullptr;
    return std::move(*found);
}

Result<std::string> run_action(NotesStore& store, std::string_view action, json::Value& args) {
    if (action == "get")
        return item_reply(TRY(notes::read_note_body(store, member_text(args, "id"))));
    if (action == "list") {
        // Written as the rows are read: the page lists every note after each change.
        std::string reply = "[";
        TRY(store.visit_summaries([&](notes::Item const& item) {
            if (reply.size() > 1)
                reply.push_back(',');
            item.append_body(reply);
        }));
        reply.push_back(']');
        return reply;
    }
    if (action == "save") {
        auto item = TRY(notes::Item::from_value(take_member(args, "item")));
        return item_reply(TRY(store.save_item(std::move(item))));
    }
    if (action == "daily") {
        TRY(store.daily_backup());
        return null_answer();
    }
    if (action == "import")
        return std::to_string(TRY(store.import_esword_topics(member_text(args, "path"))));
    if (action == "mapped")
        return mapped_notes_reply(
            TRY(notes::list_mapped_passages(store, member_text(args, "scheme"))));
    if (action == "backup")
        return path_reply(TRY(store.write_backup("manual")));
    if (action == "backups")
        return paths_reply(TRY(store.list_backups()));
    if (action == "preview")
        return items_reply(TRY(store.preview_backup(member_text(args, "path"))));
    if (action == "restore")
        return path_reply(TRY(store.restore_backup(member_text(args, "path"))));
    if (action == "matching") {
        auto passage = TRY(VerseRef::from_value(take_member(args, "passage")));
        auto summaries = TRY(store.list_summaries());
        return items_reply(TRY(notes::retain_matching_notes(
            summaries, member_text(args, "kind"), member_text(args, "scheme"), passage, store)));
    }
    if (action == "backup-folder") {
        TRY(store.set_backup_folder(member_text(args, "folder")));
        return null_answer();
    }
    if (action == "backup-location")
        return path_reply(TRY(store.backup_folder()));
    return failure(unknown_action_text);
}

}  // namespace

Answer notes_action(Call& call) {
    auto arguments = call.arguments();
    auto const action = TRY(arguments.text("action"));
    auto args = TRY(arguments.value("args"));
    auto* personal = TRY(managed(call.app.personal, "Personal", call.name()));

    auto answer =
        personal->with_lock([&](NotesStore& store) { return run_action(store, action, args); });
    // The page keys on the store's own messages, so causes are left out.
    if (!answer)
        return failure(Error(answer.error().message()));

    // The lock is released by now, so a window reloading on the event never waits for this
    // call. The event is posted before the reply, which goes through the same queue.
    if (std::ranges::find(changing_actions, action) != changing_actions.end()) {
        auto& shell = call.shell();
        shell.post([&shell] {
            (void)shell.emit(shell::EventTarget::all(), notes_changed_event, json::Value());
        });
    }
    return answer;
}

}  // namespace tamsel::commands
