#include "app/placement/main_window_placement.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "engine/preferences/settings_file.h"

namespace tamsel::placement {

namespace {

// The share of the monitor's logical size that the main window may take at start.
constexpr double monitor_share = 0.9;
// The main window's own minimum, lowered on monitors smaller than it.
constexpr shell::LogicalSize smallest_main_window{640, 480};

// The smaller of the two; the saved value when either is not a number.
double held_to(double saved, double limit) {
    return limit < saved ? limit : saved;
}

// Half of what is left of the monitor beside the window, as a whole number of pixels cut
// toward zero, held to the 32-bit range (0 when it is not a number).
std::int32_t half_gap(double gap) {
    double const half = gap * 0.5;
    if (std::isnan(half))
        return 0;
    if (half <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
        return std::numeric_limits<std::int32_t>::min();
    if (half >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(half);
}

// 32-bit addition that wraps instead of overflowing.
std::int32_t add_wrapping(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

}  // namespace

Result<void> place_main_window(shell::Shell& shell, std::string const& label,
                               std::filesystem::path const& settings_file, Settings& settings) {
    // Only a file that really holds a size counts: a damaged or missing width leaves the
    // normalised default in `settings`, which must not pass for the user's choice.
    bool const saved = read_saved_window_size(settings_file).has_value();
    auto monitor = TRY(shell.current_monitor(label));
    if (!monitor) {
        TRY(shell.set_inner_size(label, {settings.width, settings.height}));
        TRY(shell.center(label));
    } else {
        double const scale = monitor->scale;
        shell::LogicalSize const limit{monitor->size.width / scale * monitor_share,
                                       monitor->size.height / scale * monitor_share};
        shell::LogicalSize const size =
            saved ? shell::LogicalSize{held_to(settings.width, limit.width),
                                       held_to(settings.height, limit.height)}
                  : limit;
        settings.width = size.width;
        settings.height = size.height;
        TRY(shell.set_min_inner_size(label, {std::min(size.width, smallest_main_window.width),
                                             std::min(size.height, smallest_main_window.height)}));
        TRY(shell.set_inner_size(label, size));
        auto const x =
            add_wrapping(monitor->position.x, half_gap(monitor->size.width - scale * size.width));
        auto const y =
            add_wrapping(monitor->position.y, half_gap(monitor->size.height - scale * size.height));
        TRY(shell.set_position(label, {x, y}));
    }
    if (settings.maximized)
        TRY(shell.maximize(label));
    return {};
}

}  // namespace tamsel::placement
