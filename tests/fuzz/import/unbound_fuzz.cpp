// Fuzz target: the Unbound reader takes any file without crashing or hanging and gives a
// message or stored markup.
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "engine/import/unbound_import.h"
#include "tests/fuzz/import/import_fuzz_check.h"

// A const at namespace scope has internal linkage by default; this earlier extern declaration lets
// the mutation driver link to the list. The driver picks an index up to size - 1, so the list must
// not be empty.
extern std::vector<std::string> const fuzz_tokens;
std::vector<std::string> const fuzz_tokens = {
    "#columns\t",
    "orig_book_index",
    "orig_chapter",
    "orig_verse",
    "orig_subverse",
    "text",
    "#name\t",
    "# c\n",
    "\t",
    "\n",
    "\r\n",
    "01O",
    "+5O",
    "1O",
    "67A",
    "27N",
    "0xO",
    "3a-5b",
    "4294967296",
    "0",
    "\xEF\xBB\xBF",
    "<&>",
    "\xFF",
};

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    // The reader takes a path, so each input goes through a file; the process id keeps parallel
    // runs from overwriting each other's.
    static std::string const path = "/dev/shm/tamsel-unbound-fuzz-" + std::to_string(getpid());
    // The temporary stream closes at the semicolon, so all bytes are written out before the import
    // opens the file.
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<char const*>(data), static_cast<std::streamsize>(size));
    auto content = tamsel::ModuleContent{};
    auto const result = tamsel::import::import_unbound(path, content);
    tamsel::fuzz::check_import(result, content);
    return 0;
}
