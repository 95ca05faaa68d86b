// libFuzzer target: any rich text gives well-formed markup that is stored markup apart from
// its superscript elements.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/markup/rich_text.h"

// Built by the ordinary compiler beside the markup library (see rich_text_fuzz_check.cpp).
std::string rich_text_markup_problem(std::string const& markup);

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    std::string_view const input(reinterpret_cast<char const*>(data), size);
    auto const markup = tamsel::rich_text_to_markup(input);
    auto const problem = rich_text_markup_problem(markup);
    if (!problem.empty()) {
        std::fprintf(stderr, "%s\n%s\n", problem.c_str(), markup.c_str());
        std::abort();
    }
    return 0;
}
