// Window geometry: sizes, places, monitors and window states. GTK works in logical pixels;
// the shell's interface speaks physical ones, so each value is scaled by the window's (or the
// monitor's) integer scale factor.
#include <algorithm>
#include <cmath>

#include "app/shell/gtk_desktop_shell.h"

namespace tamsel::shell {

Result<void> GtkDesktopShell::show(std::string const& label) {
    auto* entry = TRY(window(label));
    gtk_widget_show(GTK_WIDGET(entry->window));
    return {};
}

// Presenting also shows a hidden window and restores a minimized one, so the window need not be
// visible first.
Result<void> GtkDesktopShell::focus(std::string const& label) {
    auto* entry = TRY(window(label));
    gtk_window_present(entry->window);
    return {};
}

// Works out the place by hand in logical pixels, from the monitor that `current_monitor` reports
// and the window's present size. A later resize does not centre the window again.
Result<void> GtkDesktopShell::center(std::string const& label) {
    auto* entry = TRY(window(label));
    auto monitor = TRY(current_monitor(label));
    // With no monitor there is no area to compute with, so GTK is left to do the centring.
    if (!monitor) {
        gtk_window_set_position(entry->window, GTK_WIN_POS_CENTER);
        return {};
    }
    int width = 0, height = 0;
    gtk_window_get_size(entry->window, &width, &height);
    double const scale = monitor->scale;
    // The monitor's values are physical and the window's size is logical, so the former are
    // divided by the scale first. A monitor 3840 wide at x 3840 with scale 2 and a window 800 wide
    // give 1920 + (1920 - 800) / 2 = 2480.
    int const x =
        static_cast<int>(monitor->position.x / scale + (monitor->size.width / scale - width) / 2);
    int const y =
        static_cast<int>(monitor->position.y / scale + (monitor->size.height / scale - height) / 2);
    gtk_window_move(entry->window, x, y);
    return {};
}

Result<void> GtkDesktopShell::maximize(std::string const& label) {
    auto* entry = TRY(window(label));
    gtk_window_maximize(entry->window);
    return {};
}

Result<void> GtkDesktopShell::set_min_inner_size(std::string const& label, LogicalSize size) {
    auto* entry = TRY(window(label));
    GdkGeometry hints{};
    // The cast drops the fraction, so 640.9 becomes 640. Only the minimum is flagged below, so GTK
    // ignores the other, zeroed fields.
    hints.min_width = static_cast<int>(size.width);
    hints.min_height = static_cast<int>(size.height);
    gtk_window_set_geometry_hints(entry->window, nullptr, &hints, GDK_HINT_MIN_SIZE);
    return {};
}

Result<void> GtkDesktopShell::set_inner_size(std::string const& label, LogicalSize size) {
    auto* entry = TRY(window(label));
    // GTK wants sizes above zero, so a value that rounds to nothing is raised: 0.4 rounds to 0 and
    // becomes 1.
    int const width = std::max(1, static_cast<int>(std::lround(size.width)));
    int const height = std::max(1, static_cast<int>(std::lround(size.height)));
    // The default size counts when the window is first shown, the resize for a window already on
    // screen.
    gtk_window_set_default_size(entry->window, width, height);
    gtk_window_resize(entry->window, width, height);
    return {};
}

// GTK reports the logical size without the window manager's frame; at scale 2, 800 by 600 is
// returned as 1600 by 1200.
Result<PhysicalSize> GtkDesktopShell::inner_size(std::string const& label) const {
    auto* entry = TRY(window(label));
    int width = 0, height = 0;
    gtk_window_get_size(entry->window, &width, &height);
    auto const scale =
        static_cast<std::uint32_t>(gtk_widget_get_scale_factor(GTK_WIDGET(entry->window)));
    return PhysicalSize{static_cast<std::uint32_t>(width) * scale,
                        static_cast<std::uint32_t>(height) * scale};
}

Result<PhysicalPosition> GtkDesktopShell::outer_position(std::string const& label) const {
    auto* entry = TRY(window(label));
    int x = 0, y = 0;
    gtk_window_get_position(entry->window, &x, &y);
    int const scale = gtk_widget_get_scale_factor(GTK_WIDGET(entry->window));
    return PhysicalPosition{x * scale, y * scale};
}

Result<void> GtkDesktopShell::set_position(std::string const& label, PhysicalPosition position) {
    auto* entry = TRY(window(label));
    int const scale = gtk_widget_get_scale_factor(GTK_WIDGET(entry->window));
    // Integer division drops the remainder: at scale 2, x 101 moves the window to logical 50,
    // which `outer_position` reads back as 100.
    gtk_window_move(entry->window, position.x / scale, position.y / scale);
    return {};
}

Result<bool> GtkDesktopShell::is_minimized(std::string const& label) const {
    auto* entry = TRY(window(label));
    auto* gdk_window = gtk_widget_get_window(GTK_WIDGET(entry->window));
    // The GDK window exists only once the widget is realized; before that the answer is false and
    // the state is not read.
    return gdk_window && (gdk_window_get_state(gdk_window) & GDK_WINDOW_STATE_ICONIFIED);
}

Result<bool> GtkDesktopShell::is_maximized(std::string const& label) const {
    auto* entry = TRY(window(label));
    return gtk_window_is_maximized(entry->window) != FALSE;
}

Result<double> GtkDesktopShell::scale_factor(std::string const& label) const {
    auto* entry = TRY(window(label));
    return static_cast<double>(gtk_widget_get_scale_factor(GTK_WIDGET(entry->window)));
}

namespace {

// Scales place and size by the monitor's own factor, which `center` divides out again. A monitor
// without a model name gets no name.
Monitor monitor_from(GdkMonitor* monitor) {
    GdkRectangle area{};
    gdk_monitor_get_geometry(monitor, &area);
    int const scale = gdk_monitor_get_scale_factor(monitor);
    char const* model = gdk_monitor_get_model(monitor);
    return Monitor{
        .name = model ? std::optional<std::string>(model) : std::nullopt,
        .position = {area.x * scale, area.y * scale},
        .size = {static_cast<std::uint32_t>(area.width * scale),
                 static_cast<std::uint32_t>(area.height * scale)},
        .scale = static_cast<double>(scale),
    };
}

}  // namespace

Result<std::optional<Monitor>> GtkDesktopShell::current_monitor(std::string const& label) const {
    auto* entry = TRY(window(label));
    auto* display = gtk_widget_get_display(GTK_WIDGET(entry->window));
    GdkMonitor* monitor = nullptr;
    // An unrealized window has no GDK window to ask about, so the monitor is looked up by the
    // window's logical position instead.
    if (auto* gdk_window = gtk_widget_get_window(GTK_WIDGET(entry->window))) {
        monitor = gdk_display_get_monitor_at_window(display, gdk_window);
    } else {
        int x = 0, y = 0;
        gtk_window_get_position(entry->window, &x, &y);
        monitor = gdk_display_get_monitor_at_point(display, x, y);
    }
    // Finding no monitor is a success with an empty value, not an error, and callers must check
    // for it.
    if (!monitor)
        return std::optional<Monitor>();
    return std::optional<Monitor>(monitor_from(monitor));
}

Result<std::vector<Monitor>> GtkDesktopShell::monitors() const {
    auto* display = gdk_display_get_default();
    std::vector<Monitor> all;
    int const count = gdk_display_get_n_monitors(display);
    for (int index = 0; index < count; ++index)
        all.push_back(monitor_from(gdk_display_get_monitor(display, index)));
    return all;
}

}  // namespace tamsel::shell
