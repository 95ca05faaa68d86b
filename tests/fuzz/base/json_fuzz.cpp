// Fuzz target (libFuzzer entry point): the strict JSON reader and the typed reads must neither
// crash nor hang on any input, and whatever they accept must write back and read again to the same
// value.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/integer.h"
#include "base/json.h"

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    std::string_view text(reinterpret_cast<char const*>(data), size);
    (void)tamsel::parse_u32(text);
    (void)tamsel::parse_u64(text);
    for (auto duplicates : {tamsel::json::Duplicates::Refuse, tamsel::json::Duplicates::KeepLast}) {
        auto value = tamsel::json::parse(text, {.duplicates = duplicates});
        if (!value)
            continue;
        (void)tamsel::json::read_u32(*value);
        (void)tamsel::json::describe(*value);
        auto again = tamsel::json::parse(tamsel::json::to_compact(*value));
        if (!again || *again != *value)
            std::abort();
        if (!tamsel::json::parse(tamsel::json::to_pretty(*value)))
            std::abort();
    }
    return 0;
}
