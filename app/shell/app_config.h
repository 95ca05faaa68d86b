#pragma once

#include <string_view>

#include "app/shell/shell.h"

namespace tamsel::shell {

// The fixed description of the desktop program that the shell is built from. Compiled in;
// nothing here changes while the program runs.
inline constexpr std::string_view product_name = "Orvelle Tamsel";
inline constexpr std::string_view product_version = "1.0.4";

// Our own scheme: every page of every window comes from the embedded asset table through it,
// and it is the only origin whose pages reach the command bridge.
inline constexpr std::string_view asset_scheme = "tamsel-app";
inline constexpr std::string_view asset_origin = "tamsel-app://app";

// One policy for every page. The command bridge talks through WebKit's script messages, not
// through requests, so connect-src needs nothing beyond the page's own origin.
inline constexpr std::string_view content_security_policy =
    "default-src 'self'; connect-src 'self'; font-src 'self'; img-src 'self' data:; "
    "style-src 'self' 'unsafe-inline'; script-src 'self'; object-src 'none'; "
    "frame-src 'none'; base-uri 'none'; form-action 'none'";

inline constexpr std::string_view main_window_label = "main";

// The main window: "index.html", 1280 by 850, at least 640 by 480, created hidden so that
// start-up can give it its saved size and place before it is first seen.
WindowOptions main_window_options();

// The full address of a page of the asset table, e.g. "index.html?pane=bible".
std::string page_address(std::string_view page);

// True when `address` is a page of our own origin.
bool is_own_address(std::string_view address);

}  // namespace tamsel::shell
