#include "app/windows/window_events.h"

#include <chrono>
#include <cmath>
#include <optional>
#include <string>

#include "app/windows/close_handshake.h"
#include "app/windows/pane_windows.h"

namespace tamsel::windows {

namespace {

using shell::WindowEventKind;

bool is_geometry(WindowEventKind kind) {
    return kind == WindowEventKind::Resized || kind == WindowEventKind::Moved;
}

json::Value logical(double physical, double scale) {
    double const value = physical / scale;
    return std::isfinite(value) ? json::Value(value) : json::Value();
}

// A minimized window, or one of no size, reports a geometry that is not where the user
// left it; recording it would lose the size to restore.
bool geometry_worth_keeping(shell::Shell& shell, std::string const& label) {
    if (auto size = shell.inner_size(label); size && (size->width == 0 || size->height == 0))
        return false;
    auto minimized = shell.is_minimized(label);
    return !(minimized && *minimized);
}

// What a pane window's move or resize leaves in its entry, read before the settings lock is
// taken. A value that cannot be read leaves the entry's one as it was.
struct PaneGeometry {
    std::optional<shell::PhysicalPosition> position;
    // Set only when a monitor was found: its name, or nothing for one without a name.
    std::optional<std::optional<std::string>> monitor;
    std::optional<shell::PhysicalSize> size;
    double scale = 1;
};

PaneGeometry read_pane_geometry(shell::Shell& shell, std::string const& label) {
    PaneGeometry geometry;
    geometry.scale = shell.scale_factor(label).value_or(1.0);
    if (auto position = shell.outer_position(label)) {
        geometry.position = *position;
        if (auto monitor = shell.current_monitor(label); monitor && *monitor)
            geometry.monitor = (*monitor)->name;
    }
    if (auto size = shell.inner_size(label))
        geometry.size = *size;
    return geometry;
}

void record_pane_geometry(PaneGeometry const& geometry, json::Value& entry) {
    if (geometry.position) {
        entry["x"] = geometry.position->x;
        entry["y"] = geometry.position->y;
        if (geometry.monitor)
            entry["monitor"] = *geometry.monitor ? json::Value(**geometry.monitor) : json::Value();
    }
    if (geometry.size) {
        entry["width"] = logical(geometry.size->width, geometry.scale);
        entry["height"] = logical(geometry.size->height, geometry.scale);
    }
}

void on_pane_window_event(App& app, std::string const& label, WindowEventKind kind) {
    auto& shell = app.shell;
    std::optional<PaneGeometry> geometry;
    if (is_geometry(kind)) {
        if (!geometry_worth_keeping(shell, label))
            return;
        geometry = read_pane_geometry(shell, label);
    }
    auto& settings = app.store->settings();
    auto recorded = settings.state().with_lock([&](StoredSettings& stored) {
        auto& entry = pane_window_entry(stored.settings, pane_of(label));
        if (geometry) {
            record_pane_geometry(*geometry, entry);
            stored.last_change = std::chrono::steady_clock::now();
        } else {
            // Focus changes, closing and the like come seldom; the file is written at once.
            settings.save_or_report(stored);
        }
    });
    if (recorded && geometry)
        settings.send_change_notice();
}

void on_main_window_resized(App& app, std::string const& label) {
    auto& shell = app.shell;
    auto size = shell.inner_size(label);
    if (!size || size->width == 0 || size->height == 0)
        return;
    auto maximized = shell.is_maximized(label).value_or(false);
    auto scale = shell.scale_factor(label).value_or(1.0);
    auto& settings = app.store->settings();
    auto recorded = settings.state().with_lock([&](StoredSettings& stored) {
        stored.last_change = std::chrono::steady_clock::now();
        stored.settings.maximized = maximized;
        // A maximized window keeps the size it had before, to come back to.
        if (!maximized) {
            stored.settings.width = size->width / scale;
            stored.settings.height = size->height / scale;
        }
    });
    if (recorded)
        settings.send_change_notice();
}

}  // namespace

void on_window_event(App& app, std::string const& label, shell::WindowEvent& event) {
    switch (event.kind) {
        case WindowEventKind::CloseRequested:
            return on_close_requested(app, label, event);
        case WindowEventKind::PageGone:
            return on_page_gone(app, label);
        case WindowEventKind::Destroyed:
            on_window_destroyed(app, label);
            break;
        default:
            break;
    }
    if (!app.store)
        return;
    if (is_pane_window(label))
        on_pane_window_event(app, label, event.kind);
    else if (event.kind == WindowEventKind::Resized)
        on_main_window_resized(app, label);
}

void on_run_event(App& app, int) {
    if (app.store)
        app.store->settings().save_at_exit();
}

void connect_window_events(App& app) {
    app.shell.set_window_event_handler([&app](std::string const& label, shell::WindowEvent& event) {
        on_window_event(app, label, event);
    });
    app.shell.set_exit_handler([&app](int code) { on_run_event(app, code); });
}

}  // namespace tamsel::windows
