// Fuzz target: the OSIS reader takes any text without crashing or hanging and gives a
// message or stored markup.
#include <cstdint>
#include <string>

#include "base/text.h"
#include "engine/import/osis_import.h"
#include "tests/fuzz/import/import_fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    std::string const text(reinterpret_cast<char const*>(data), size);
    if (!tamsel::is_valid_utf8(text))
        return 0;  // the import entry refuses such text before the reader sees it
    auto content = tamsel::ModuleContent{};
    auto const result = tamsel::import::import_osis(text, content);
    tamsel::fuzz::check_import(result, content);
    return 0;
}
