// Fuzz target: the USFM reader takes any text without crashing or hanging and gives a
// message or stored markup.
#include <cstdint>
#include <string>
#include <vector>

#include "base/text.h"
#include "engine/import/usfm_import.h"
#include "tests/fuzz/import/import_fuzz_check.h"

extern std::vector<std::string> const fuzz_tokens;
std::vector<std::string> const fuzz_tokens = {
    "\\id GEN ",    "\\c 1\n",      "\\v 1 ",   "\\v 2-3a ", "\\p\n",  "\\s1 Head\n",
    "\\h Name\n",   "\\f + ",       "\\f*",     "\\fe ",     "\\fe*",  "\\x - ",
    "\\x*",         "\\w ",         "\\w*",     "\\+w ",     "\\+w*",  "|strong=\"H1\" ",
    "|lemma=\"a\"", "\\fig ",       "\\fig*",   "\\add ",    "\\add*", "\\wj ",
    "\\wj*",        "\\bd ",        "\\bd*",    "\\it ",     "\\it*",  "\\wh ",
    "\\wh*",        "\\q1 ",        "\\q*",     "\\",        "*",      "|",
    "\r\n",         "\xEF\xBB\xBF", "\xC2\xA0", "<&\">",     "\x01",
};

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    std::string const text(reinterpret_cast<char const*>(data), size);
    if (!tamsel::is_valid_utf8(text))
        return 0;  // the import entry refuses such text before the reader sees it
    auto content = tamsel::ModuleContent{};
    auto const result = tamsel::import::import_usfm(text, content);
    tamsel::fuzz::check_import(result, content);
    return 0;
}
