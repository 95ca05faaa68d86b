/*
 * Parses both addresses and compares their origins, handing back the very value that was tested.
 */
#include "app/updates/update_address.h"

#include "app/updates/update_errors.h"

namespace tamsel::updates {

Result<Url> check_update_address(std::string_view base, std::string_view address) {
    auto url = parse_absolute_url(address);
    auto base_url = parse_absolute_url(base);
    if (!url || !base_url)
        return failure(update_invalid);
    auto const origin = url_origin(*url);
    // A missing origin is tested first, since two missing ones could compare equal.
    if (!origin || origin != url_origin(*base_url) || !url->username.empty() ||
        !url->password.empty() || url->fragment)
        return failure(update_address_refused);
    return std::move(*url);
}

}  // namespace tamsel::updates
