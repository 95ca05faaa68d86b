// Fuzz target (libFuzzer entry point): reading a settings export file must neither crash nor
// hang, must fail only with one of its own messages or one of the settings check's, and what it
// accepts must write a file that reads back as the same bundle.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/preferences/settings_bundle.h"

namespace {

constexpr std::string_view messages[] = {
    "This is not a valid Orvelle Tamsel settings file. Nothing was changed.",
    "This settings file is for a different format or version. Nothing was changed.",
    "Unknown library file kind. Nothing was changed.",
    "Invalid assistant settings. Nothing was changed.",
    "Invalid notes backup folder. Nothing was changed.",
    "Some settings are invalid. Nothing was changed.",
    "Invalid reading or layout settings. Nothing was changed.",
    "A named layout is invalid. Nothing was changed.",
    "Some preferences are outside the supported choices. Nothing was changed.",
};

bool known(std::string const& message) {
    for (auto const& each : messages)
        if (message == each)
            return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    using namespace tamsel;
    std::string_view text(reinterpret_cast<char const*>(data), size);
    auto bundle = import_settings_file(text);
    if (!bundle) {
        if (!known(bundle.error().render()))
            std::abort();
        return 0;
    }
    auto written = bundle->write_pretty();
    if (!written)
        return 0;  // a path that is not valid UTF-8 cannot be written
    auto again = import_settings_file(*written);
    if (!again || again->library != bundle->library ||
        again->notes_backup != bundle->notes_backup ||
        again->hidden_documents != bundle->hidden_documents ||
        again->assistant != bundle->assistant ||
        again->automatic_updates != bundle->automatic_updates)
        std::abort();
    return 0;
}
