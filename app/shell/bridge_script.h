#pragma once

#include <string>
#include <string_view>

namespace tamsel::shell {

// The page's end of the bridge (bridge.js, compiled in) with our origin and this run's key.
std::string bridge_script_source(std::string_view origin, std::string_view key);

}  // namespace tamsel::shell
