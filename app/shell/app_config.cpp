/*
 * Describes the main window and both builds and recognises the addresses of the program's own
 * pages.
 */
#include "app/shell/app_config.h"

#include <string>

namespace tamsel::shell {

WindowOptions main_window_options() {
    return WindowOptions{
        .label = std::string(main_window_label),
        .address = "index.html",
        .title = std::string(product_name),
        .inner_size = {1280, 850},
        .min_inner_size = LogicalSize{640, 480},
        .visible = false,
    };
}

std::string page_address(std::string_view page) {
    if (page.starts_with('/'))
        page.remove_prefix(1);
    return std::string(asset_origin) + "/" + std::string(page);
}

bool is_own_address(std::string_view address) {
    if (!address.starts_with(asset_origin))
        return false;
    // The origin must end here: "tamsel-app://app.example/" is another host.
    auto rest = address.substr(asset_origin.size());
    // `empty` is asked first, because `rest[0]` needs a character to read.
    return rest.empty() || rest[0] == '/' || rest[0] == '?' || rest[0] == '#';
}

}  // namespace tamsel::shell
