#pragma once

#include <string_view>

#include "app/updates/url.h"
#include "base/result.h"

namespace tamsel::updates {

// The rule for every address the updater downloads from: it must have the origin of the
// update server's `base` (scheme, host and port, a default port counting as written), no
// user name, no password and no fragment, not even an empty one after a final "#". Returns
// the parsed address, which is what the caller requests. An address or base that does not
// parse gives the invalid text; any other refusal the address refusal text.
Result<Url> check_update_address(std::string_view base, std::string_view address);

}  // namespace tamsel::updates
