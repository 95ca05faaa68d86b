// Fuzz target: the Zefania XML reader takes any file without crashing or hanging and gives
// a message or stored markup.
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <string>

#include "engine/import/readers.h"
#include "tests/fuzz/import/import_fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    static std::string const path = "/dev/shm/tamsel-zefania-fuzz-" + std::to_string(getpid());
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<char const*>(data), static_cast<std::streamsize>(size));
    auto content = tamsel::ModuleContent{};
    auto const result = tamsel::import::import_zefania(path, content);
    tamsel::fuzz::check_import(result, content);
    return 0;
}
