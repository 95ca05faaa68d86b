// libFuzzer entry for the record scanner and reading. Not part of the CMake build (the tree
// needs a compiler with std::expected); run it by hand from the repository root:
//
//   clang++ -std=c++2b -O1 -g -fsanitize=fuzzer,address,undefined -I. \
//       tests/converters/sword/markup_fuzz.cpp converters/sword/markup_scanner.cpp \
//       converters/sword/markup_reading.cpp base/text.cpp -o /tmp/markup_fuzz
//   /tmp/markup_fuzz -max_total_time=120 -max_len=4096
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "converters/sword/markup_reading.h"
#include "converters/sword/markup_scanner.h"

namespace {

void check(tamsel::sword::MarkupReading const& reading, std::string const& preprocessed) {
    if (reading.sanitized.find_first_of("<>\"'") != std::string::npos)
        std::abort();
    for (auto const& variant : reading.variants) {
        if (preprocessed.find(variant.raw_markup) == std::string::npos)
            std::abort();
        check(variant.reading, tamsel::sword::preprocess_markup(variant.raw_markup));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    std::string_view text(reinterpret_cast<char const*>(data), size);
    auto reading = tamsel::sword::tokenize_markup(text);
    check(reading, tamsel::sword::preprocess_markup(text));
    // The conversion reads variants alone, passing over records that cannot hold one.
    auto variants = tamsel::sword::read_variants(text);
    if (variants.size() != reading.variants.size())
        std::abort();
    for (std::size_t index = 0; index < variants.size(); ++index) {
        if (variants[index].subtype != reading.variants[index].subtype ||
            variants[index].raw_markup != reading.variants[index].raw_markup)
            std::abort();
    }
    tamsel::sword::decode_entities(text);
    tamsel::sword::parse_attributes(text);
    tamsel::sword::normalize_strong(text);
    return 0;
}
