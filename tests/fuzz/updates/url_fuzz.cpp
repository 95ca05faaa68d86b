// Fuzz target (libFuzzer entry point): the URL parser and the update address rule must
// neither crash nor hang, must fail only with their own texts, and a parsed address must
// write back to text that parses to itself.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/updates/update_address.h"
#include "app/updates/update_errors.h"
#include "app/updates/url.h"

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    using namespace tamsel::updates;
    std::string_view text(reinterpret_cast<char const*>(data), size);
    auto url = parse_absolute_url(text);
    if (!url) {
        std::string const message = url.error().render();
        if (message != url_errors::not_utf8 && message != url_errors::no_scheme &&
            message != url_errors::no_host && message != url_errors::bad_host &&
            message != url_errors::bad_port)
            std::abort();
    } else {
        auto const href = url->href();
        auto again = parse_absolute_url(href);
        if (!again || again->href() != href || url_origin(*again) != url_origin(*url))
            std::abort();
    }
    for (std::string_view base : {"https://updates.example.org", "https://127.0.0.1:8443"}) {
        auto checked = check_update_address(base, text);
        if (!checked && checked.error().render() != update_invalid &&
            checked.error().render() != update_address_refused)
            std::abort();
        if (checked && (!url || checked->href() != url->href()))
            std::abort();
    }
    return 0;
}
