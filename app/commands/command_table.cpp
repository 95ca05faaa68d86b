#include "app/commands/command_table.h"

#include <algorithm>
#include <array>

#include "app/commands/handlers.h"

namespace tamsel::commands {

namespace {

// Commands whose feature is not part of the program yet answer with a sentence saying so.
template <char const* text>
Answer not_available(Call&) {
    return failure(text);
}

constexpr char updates_text[] = "Updates are not available yet.";
constexpr char library_text[] = "The document library is not available yet.";
constexpr char settings_file_text[] =
    "Exporting, importing and resetting settings is not available yet.";

// The table is a constant array in the order of `by_length_then_bytes` below, and a lookup
// compares only the names of the asked name's length. Every call of the page looks its name
// up here, on the main thread. Why buckets and not a map: the array is checked at compile
// time and needs no building at start-up and no allocation; a name of a length no command
// has is refused without comparing a name, and otherwise at most the ten names of the most common
// length (13 bytes) are compared, each usually settled in its first bytes. A hash map would
// hash every name it is asked and be built at start-up, for no gain at 45 names; a binary
// search would compare about six whole names.
constexpr std::array<Command, 45> commands{{
    {"open_pane", Run::Worker, open_pane},
    {"pick_paths", Run::Blocking, pick_paths},
    {"save_output", Run::Blocking, save_output},
    {"study_batch", Run::Worker, study_batch},
    {"study_query", Run::Blocking, study_query},
    {"update_info", Run::Main, update_info},
    {"check_update", Run::Blocking, not_available<updates_text>},
    {"notes_action", Run::Worker, notes_action},
    {"notes_closed", Run::Main, notes_closed},
    {"print_output", Run::Main, print_output},
    {"read_chapter", Run::Main, read_chapter},
    {"return_panes", Run::Worker, return_panes},
    {"screen_width", Run::Main, screen_width},
    {"strong_entry", Run::Main, strong_entry},
    {"cancel_search", Run::Main, cancel_search},
    {"cancel_update", Run::Main, not_available<updates_text>},
    {"export_search", Run::Blocking, export_search},
    {"import_source", Run::Blocking, import_source},
    {"load_settings", Run::Main, load_settings},
    {"map_reference", Run::Main, map_reference},
    {"save_settings", Run::Main, save_settings},
    {"search_module", Run::Blocking, search_module},
    {"session_state", Run::Main, session_state},
    {"settings_file", Run::Blocking, not_available<settings_file_text>},
    {"install_update", Run::Blocking, not_available<updates_text>},
    {"library_action", Run::Blocking, not_available<library_text>},
    {"module_catalog", Run::Main, module_catalog},
    {"open_note_link", Run::Main, open_note_link},
    {"rescan_modules", Run::Main, rescan_modules},
    {"restart_update", Run::Main, not_available<updates_text>},
    {"returned_panes", Run::Main, returned_panes},
    {"parse_reference", Run::Main, parse_reference},
    {"publish_session", Run::Main, publish_session},
    {"startup_elapsed", Run::Main, startup_elapsed},
    {"assistant_action", Run::Blocking, assistant_action},
    {"preferences_info", Run::Main, preferences_info},
    {"update_automatic", Run::Main, not_available<updates_text>},
    {"notes_close_pending", Run::Main, notes_close_pending},
    {"book_download_action", Run::Blocking, book_download_action},
    {"cancel_book_download", Run::Main, cancel_book_download},
    {"set_downloads_folder", Run::Main, set_downloads_folder},
    {"update_download_page", Run::Main, not_available<updates_text>},
    {"book_download_progress", Run::Main, book_download_progress},
    {"set_builtin_visibility", Run::Main, set_builtin_visibility},
    {"choose_preferences_folder", Run::Blocking, choose_preferences_folder},
}};

constexpr bool by_length_then_bytes(Command const& a, Command const& b) {
    if (a.name.size() != b.name.size())
        return a.name.size() < b.name.size();
    return a.name < b.name;
}
static_assert(std::ranges::is_sorted(commands, by_length_then_bytes));

constexpr std::size_t shortest_name = 9;
constexpr std::size_t longest_name = 25;
static_assert(commands.front().name.size() == shortest_name);
static_assert(commands.back().name.size() == longest_name);

// first_of_length[n] is the index of the first command whose name has n bytes or more, so
// the names of length n lie between first_of_length[n] and first_of_length[n + 1].
constexpr auto first_of_length = [] {
    std::array<std::uint8_t, longest_name + 2> first{};
    for (std::size_t length = 0; length < first.size(); ++length) {
        std::size_t index = 0;
        while (index < commands.size() && commands[index].name.size() < length)
            ++index;
        first[length] = static_cast<std::uint8_t>(index);
    }
    return first;
}();

}  // namespace

std::span<Command const> command_table() {
    return commands;
}

Command const* find_command(std::string_view name) {
    if (name.size() < shortest_name || name.size() > longest_name)
        return nullptr;
    for (auto index = first_of_length[name.size()]; index < first_of_length[name.size() + 1];
         ++index) {
        if (commands[index].name == name)
            return &commands[index];
    }
    return nullptr;
}

}  // namespace tamsel::commands
