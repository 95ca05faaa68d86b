// Fuzz target: the Zefania XML reader takes any file without crashing or hanging and gives
// a message or stored markup.
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "engine/import/readers.h"
#include "tests/fuzz/import/import_fuzz_check.h"

extern std::vector<std::string> const fuzz_tokens;
std::vector<std::string> const fuzz_tokens = {
    "<XMLBIBLE>",
    "</XMLBIBLE>",
    "<BIBLEBOOK bnumber=\"1\">",
    "<BIBLEBOOK bnumber=\"84\" bname=\"Tobit\">",
    "</BIBLEBOOK>",
    "<CHAPTER cnumber=\"1\">",
    "<CHAPTER cnumber=\"0\">",
    "</CHAPTER>",
    "<VERS vnumber=\"5\">",
    "<VERS vnumber=\"2-3a\">",
    "</VERS>",
    "<CAPTION vref=\"3\">",
    "</CAPTION>",
    "<PROLOG>",
    "</PROLOG>",
    "<NOTE type=\"crossReference\">",
    "</NOTE>",
    "<XREF>",
    "</XREF>",
    "<gr str=\"H1 #2 strong:G3\" rmac=\"N\">",
    "</gr>",
    "<STYLE fs=\"bold\">",
    "<STYLE css=\"color:red\">",
    "</STYLE>",
    "<BR/>",
    "<DIV>",
    "</DIV>",
    "<INFORMATION><title>T</title><language>en</language></INFORMATION>",
    "<APPINFO>",
    "</APPINFO>",
    "&amp;",
    "&#x1F600;",
    "&#xD800;",
    "&nbsp;",
    "<![CDATA[x]]>",
    "<!-- c -->",
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>",
    "<!DOCTYPE x>",
    "<",
    ">",
    "\"",
    "'",
    "&",
    "\xEF\xBB\xBF",
    "\xFF\xFE",
    "<zef:VERS vnumber='1'>",
    "</zef:VERS>",
};

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    static std::string const path = "/dev/shm/tamsel-zefania-fuzz-" + std::to_string(getpid());
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<char const*>(data), static_cast<std::streamsize>(size));
    auto content = tamsel::ModuleContent{};
    auto const result = tamsel::import::import_zefania(path, content);
    tamsel::fuzz::check_import(result, content);
    return 0;
}
