/*
 * Opens detached panes in windows of their own, at their saved size and place, and hands out the
 * ids of those that have closed. open_pane copies the pane's saved entry under the settings lock,
 * lets go of the lock while the main thread creates and places the window, then takes it again to
 * mark the entry open. The close handshake clears that mark and queues the pane id, which
 * take_returned_panes collects.
 */
#include "app/windows/pane_windows.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>

#include "app/shell/app_config.h"
#include "app/shell/shell.h"

namespace tamsel::windows {

namespace {

struct PaneTitle {
    std::string_view pane;
    std::string_view title;
};

// The size must match the rows: a row too many does not compile, while a row too few leaves an
// empty one that an empty pane id would match.
constexpr std::array<PaneTitle, 16> pane_titles{{
    {"navigator", "Scripture"},
    {"bible", "Bible"},
    {"commentary", "Commentary"},
    {"dictionary", "Dictionary"},
    {"notes", "Notes"},
    {"resources", "Study companions"},
    {"inspector", "Verse inspector"},
    {"references", "Cross references"},
    {"topics", "Topics"},
    {"words", "Word study"},
    {"search", "Search"},
    {"parallel", "Parallel Bibles"},
    {"comparison", "Comparison Bible"},
    {"library", "Library folders"},
    {"document", "Document"},
    {"assistant", "AI assistant"},
}};

// A pane window's size when none was saved, and the least it may be made.
constexpr shell::LogicalSize default_pane_size{700, 650};
constexpr shell::LogicalSize smallest_pane_window{320, 240};

std::optional<std::string_view> pane_title(std::string_view pane) {
    for (auto const& known : pane_titles)
        if (known.pane == pane)
            return known.title;
    return std::nullopt;
}

// A value that is not a number takes the fallback, so a width saved as null gives 700 in
// open_pane.
double number_or(json::Value const& entry, char const* key, double fallback) {
    if (!entry.is_object())
        return fallback;
    auto found = entry.find(key);
    return found != entry.end() && found->is_number() ? found->get<double>() : fallback;
}

// A saved coordinate counts only as a whole number within the signed 64-bit range.
std::optional<std::int64_t> whole_coordinate(json::Value const& entry, char const* key) {
    if (!entry.is_object())
        return std::nullopt;
    auto found = entry.find(key);
    if (found == entry.end() || !found->is_number_integer())
        return std::nullopt;
    // An unsigned value above the signed range, such as 9223372036854775808, would turn negative
    // in the cast, so it is refused here.
    if (found->is_number_unsigned()) {
        auto value = found->get<std::uint64_t>();
        if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        return static_cast<std::int64_t>(value);
    }
    return found->get<std::int64_t>();
}

// The right and bottom edges lie outside: a monitor at 0 and 1920 wide holds x from 0 to 1919. The
// 64-bit `left` and `top` keep the sums from overflowing 32 bits.
bool lies_on(shell::Monitor const& monitor, std::int64_t x, std::int64_t y) {
    std::int64_t const left = monitor.position.x;
    std::int64_t const top = monitor.position.y;
    return left <= x && x < left + monitor.size.width && top <= y && y < top + monitor.size.height;
}

enum class Opened { Created, Focused };

// Main thread: focuses the pane's window when it exists, else creates it.
Result<Opened> show_pane_window(shell::Shell& shell, shell::WindowOptions const& options) {
    if (shell.has_window(options.label)) {
        TRY(shell.focus(options.label));
        return Opened::Focused;
    }
    TRY(shell.create_window(options));
    return Opened::Created;
}

// Main thread: moves the new window to its saved point when that lies on a monitor, then
// sizes it again so that a monitor of another scale keeps its logical size.
Result<void> move_to_saved_point(shell::Shell& shell, std::string const& label, std::int64_t x,
                                 std::int64_t y, shell::LogicalSize size) {
    auto monitors = TRY(shell.monitors());
    bool const on_a_monitor = std::ranges::any_of(
        monitors, [&](shell::Monitor const& monitor) { return lies_on(monitor, x, y); });
    // A point on a monitor lies within the 32-bit range of the shell's positions.
    if (!on_a_monitor || x < std::numeric_limits<std::int32_t>::min() ||
        x > std::numeric_limits<std::int32_t>::max() ||
        y < std::numeric_limits<std::int32_t>::min() ||
        y > std::numeric_limits<std::int32_t>::max())
        return {};
    TRY(shell.set_position(label, {static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)}));
    TRY(shell.set_inner_size(label, size));
    return {};
}

}  // namespace

bool is_pane_window(std::string_view label) {
    return label.starts_with(pane_label_prefix);
}

std::string pane_window_label(std::string_view pane) {
    return std::string(pane_label_prefix) + std::string(pane);
}

// The clamp keeps substr from throwing on a label shorter than the prefix, which gives an empty
// id. The prefix itself is not checked, so callers test is_pane_window first. The result views the
// label's own characters.
std::string_view pane_of(std::string_view label) {
    return label.substr(std::min(label.size(), pane_label_prefix.size()));
}

// The reference points into `settings`, so callers use it only inside the settings lock.
json::Value& pane_window_entry(Settings& settings, std::string_view pane) {
    if (!settings.windows.is_object())
        settings.windows = json::Value::object();
    auto& entry = settings.windows[std::string(pane)];
    if (!entry.is_object())
        entry = json::Value::object();
    return entry;
}

Result<void> open_pane(App& app, std::string const& pane) {
    auto title = pane_title(pane);
    if (!title)
        return failure(unknown_pane_text);
    auto& shell = app.shell;
    auto const label = pane_window_label(pane);

    bool const open = TRY(shell::on_main(shell, [&shell, label]() -> Result<bool> {
                              if (!shell.has_window(label))
                                  return false;
                              TRY(shell.focus(label));
                              return true;
                          }).get());
    if (open)
        return {};

    auto* store = TRY(managed(app.store, "Store", "open_pane"));
    // Returns a copy. The main thread's event handlers take this same lock, so holding it while
    // waiting for that thread could deadlock; and move events of the new window may rewrite the
    // stored x and y before they are used below.
    auto entry = TRY(store->settings().state().with_lock([&](StoredSettings& stored) {
        auto const& windows = stored.settings.windows;
        if (!windows.is_object())
            return json::Value();
        auto found = windows.find(pane);
        return found != windows.end() ? *found : json::Value();
    }));
    // Each side falls back alone: a saved width of 900 without a height gives 900 by 650.
    shell::LogicalSize const size{number_or(entry, "width", default_pane_size.width),
                                  number_or(entry, "height", default_pane_size.height)};

    shell::WindowOptions options{
        .label = label,
        .address = "index.html?pane=" + pane,
        .title = std::string(shell::product_name) + " \u2014 " + std::string(*title),
        .inner_size = size,
        .min_inner_size = smallest_pane_window,
        .visible = true,
    };
    auto opened = TRY(shell::on_main(shell, [&shell, options] {
                          return show_pane_window(shell, options);
                      }).get());
    // Another call opened it meanwhile: it was focused, as if it had been open already.
    if (opened == Opened::Focused)
        return {};

    auto x = whole_coordinate(entry, "x");
    auto y = whole_coordinate(entry, "y");
    if (x && y)
        TRY(shell::on_main(shell, [&shell, label, x = *x, y = *y, size] {
                return move_to_saved_point(shell, label, x, y, size);
            }).get());

    // Looks the entry up afresh, as the one above is a copy, and changes only `open`, so that
    // geometry recorded since the window appeared is kept.
    TRY(store->settings().state().with_lock([&](StoredSettings& stored) {
        pane_window_entry(stored.settings, pane)["open"] = true;
        store->settings().save_or_report(stored);
    }));
    return {};
}

// Success means that the requests were sent, not that the windows are gone: each is destroyed
// later, in notes_closed.
Result<void> return_panes(App& app) {
    auto& shell = app.shell;
    return shell::on_main(shell,
                          [&shell]() -> Result<void> {
                              for (auto const& label : shell.window_labels())
                                  if (is_pane_window(label))
                                      TRY(shell.close(label));
                              return {};
                          })
        .get();
}

// Emptying the list under the lock hands each queued id out once and loses none added meanwhile.
Result<std::vector<std::string>> take_returned_panes(Store& store) {
    return store.returned().with_lock(
        [](std::vector<std::string>& returned) { return std::exchange(returned, {}); });
}

}  // namespace tamsel::windows
