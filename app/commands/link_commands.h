#pragma once

#include <string_view>

#include "base/result.h"
#include "platform/process.h"

namespace tamsel::commands {

inline constexpr char const* unsupported_link_text = "Unsupported link";

// Whether a web address may go to the system's handler: it starts, in lower case, with
// "https://", "http://" or "mailto:" and holds no control character (below U+0020, or
// U+007F to U+009F). Nothing else of it is parsed.
bool is_supported_link(std::string_view url);

// The handler command for one address, unstarted: "xdg-open" as found on the search path,
// with the address as its only argument, run without a shell. Fails with the system's error
// text when no xdg-open is found.
Result<platform::SpawnOptions> open_url(std::string_view url);

// The body of the short thread that waits for a started handler to end and then reaps it.
void wait_for_link_handler(platform::ChildProcess child);

}  // namespace tamsel::commands
