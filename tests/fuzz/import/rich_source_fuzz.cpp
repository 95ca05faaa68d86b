// Fuzz target: the rich-text source conversion takes any text without crashing or hanging,
// and its running text is stored markup. (A note cut inside an element may not be; the
// module writer refuses such a note with a message.)
#include <cstdint>
#include <string>

#include "base/text.h"
#include "engine/import/rich_source.h"
#include "tests/fuzz/import/import_fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    std::string const text(reinterpret_cast<char const*>(data), size);
    if (!tamsel::is_valid_utf8(text))
        return 0;  // the readers hand it UTF-8 text only
    auto const converted = tamsel::import::rich_source_to_markup(text);
    tamsel::fuzz::check_markup(converted.markup);
    return 0;
}
