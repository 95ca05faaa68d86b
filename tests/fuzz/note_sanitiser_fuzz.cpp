// libFuzzer target: any input gives note HTML that holds only what the allow-list permits,
// and sanitising that output again still does.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/markup/note_sanitiser.h"
#include "tests/engine/markup/note_sanitiser_check.h"

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    std::string_view const input(reinterpret_cast<char const*>(data), size);
    auto const output = tamsel::sanitize_note_html(input);
    for (auto const& html : {output, tamsel::sanitize_note_html(output)}) {
        auto const problem = tamsel::testing::check_note_html(html);
        if (!problem.empty()) {
            std::fprintf(stderr, "sanitised note holds %s\n%s\n", problem.c_str(), html.c_str());
            std::abort();
        }
    }
    return 0;
}
