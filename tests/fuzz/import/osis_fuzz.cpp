// Fuzz target: the OSIS reader takes any text without crashing or hanging and gives a
// message or stored markup.
#include <cstdint>
#include <string>
#include <vector>

#include "base/text.h"
#include "engine/import/osis_import.h"
#include "tests/fuzz/import/import_fuzz_check.h"

extern std::vector<std::string> const fuzz_tokens;
std::vector<std::string> const fuzz_tokens = {
    "<verse osisID=\"Gen.1.1\">",
    "</verse>",
    "<verse sID=\"Gen.1.2\" osisID=\"Gen.1.2\"/>",
    "<verse eID=\"Gen.1.2\"/>",
    "<p>",
    "</p>",
    "<l>",
    "</l>",
    "<lg>",
    "</lg>",
    "<q who=\"Jesus\">",
    "</q>",
    "<title>",
    "</title>",
    "<note n=\"a\">",
    "</note>",
    "<note type=\"crossReference\">",
    "<reference osisRef=\"John.3.16\">",
    "</reference>",
    "<w lemma=\"strong:H1 x\" morph=\"m\">",
    "</w>",
    "<hi type=\"bold\">",
    "</hi>",
    "<lb/>",
    "<foreign xml:lang=\"he\">",
    "</foreign>",
    "<!-- c -->",
    "<?pi x?>",
    "<![CDATA[x]]>",
    "&amp;",
    "&#38;",
    "&#x0;",
    "&e;",
    "<!DOCTYPE osis [<!ENTITY e \"x\">]>",
    "<header>",
    "</header>",
    "<work osisWork=\"W\"><refSystem>Bible.KJV</refSystem></work>",
    "<osisText osisRefWork=\"W\" xml:lang=\"en\">",
    "</osisText>",
    "<",
    ">",
    "\"",
    "/",
    "\xEF\xBB\xBF",
    "<x:y xmlns:x=\"urn:a\">",
    "</x:y>",
};

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    std::string const text(reinterpret_cast<char const*>(data), size);
    if (!tamsel::is_valid_utf8(text))
        return 0;  // the import entry refuses such text before the reader sees it
    auto content = tamsel::ModuleContent{};
    auto const result = tamsel::import::import_osis(text, content);
    tamsel::fuzz::check_import(result, content);
    return 0;
}
