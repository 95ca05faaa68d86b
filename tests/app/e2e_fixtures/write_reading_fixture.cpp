// Writes the Bibles and the lexicon of the front end's end-to-end tests into
// <data folder>/modules: an English-numbered Bible and one in the original numbering, with
// headings, notes, Strong's numbers, reference links, a red-letter verse and stored text that
// looks like HTML, plus a lexicon for the tagged words.
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>

#include "engine/library/module_content.h"
#include "engine/library/module_writer.h"
#include "tests/engine/library/verse_row.h"

namespace {

using namespace tamsel;
using testing::verse;

// The verses both Bibles share, with the numbering of Malachi's last chapter left out.
void add_common_verses(ModuleContent& content, std::string const& name) {
    content.add_book("GEN", "Genesis");
    content.add_book("JHN", "John");
    content.add_book("MAL", "Malachi");

    // Each verse that needs extra fields is built as a local, filled in, then moved into the list,
    // so the local must not be read after its push_back.
    auto first = verse("GEN", 1, 1,
                       "In the <w strong=\"H7225\" lemma=\"re'shiyth\" morph=\"N\">beginning</w> "
                       "<w strong=\"H430\">God</w> <w strong=\"H1254 H853\">created</w> the "
                       "heavens and the earth.");
    first.paragraph = true;
    first.headings = {"The <i>Creation</i>"};
    first.notes = {{"a", "footnote",
                    "Or <i>when God began</i>; compare <ref target=\"JHN 1:1\">John 1:1</ref>"}};
    content.verses.push_back(std::move(first));

    // The name in the text tells the two Bibles apart: bible() passes its versification, giving
    // "empty (eng)" or "empty (org)". The link's target, MAL 4:1, is a verse only in the English
    // numbering; the other Bible holds the same passage at 3:19.
    auto second = verse("GEN", 1, 2,
                        "The earth was formless and empty (" + name +
                            "). See <ref target=\"MAL 4:1\">Malachi 4:1</ref>.");
    // Two notes with empty markers on one verse, so nothing but their order and text distinguishes
    // them.
    second.notes = {{"", "footnote", "First note"}, {"", "footnote", "Second note"}};
    content.verses.push_back(std::move(second));

    // Text that reads like HTML must stay text.
    content.verses.push_back(verse(
        "GEN", 1, 3,
        "And God said, &lt;script&gt;window.pwned = 1&lt;/script&gt; let there be "
        "<w strong=\"H216\" lemma=\"&lt;img src=x onerror=&quot;window.pwned=1&quot;&gt;\">light"
        "</w> &lt;img src=x onerror=\"window.pwned = 1\"&gt;"));
    auto fourth = verse("GEN", 2, 1, "Thus the heavens and the earth were finished.");
    fourth.paragraph = true;
    content.verses.push_back(std::move(fourth));

    // This target spells out the book name, "John 1:14", while the other links use the code form,
    // as in "JHN 3:16", so both forms are present in the data.
    content.verses.push_back(verse("JHN", 3, 16,
                                   "<red>For God so loved the world, that he gave his only "
                                   "begotten Son.</red> Compare <ref target=\"John 1:14\">John "
                                   "1:14</ref>."));
    content.verses.push_back(verse("JHN", 3, 17, "For God sent not his Son to condemn the world."));
    // John 1 is pushed after John 3, so the list is not in chapter order. These verses are also
    // link targets: 1:1 from the note on Genesis 1:1, and 1:14 from John 3:16, which it links back
    // to.
    content.verses.push_back(verse("JHN", 1, 1, "In the beginning was the Word."));
    content.verses.push_back(
        verse("JHN", 1, 14,
              "And the Word was made flesh. See <ref target=\"JHN 3:16\">John 3:16</ref>."));
    // Verses 1 to 18 carry the same numbers in both Bibles; bible() appends the six that differ.
    for (std::uint32_t number = 1; number <= 18; ++number)
        content.verses.push_back(
            verse("MAL", 3, number, name + " Malachi 3:" + std::to_string(number)));
}

// The end of Malachi is chapter 4 in the English numbering and 3:19-24 in the original one.
ModuleContent bible(std::string id, std::string title, std::string short_name,
                    std::string const& versification) {
    ModuleContent content;
    content.metadata = ModuleMetadata::create(std::move(id), "bible", std::move(title));
    content.metadata.short_name = std::move(short_name);
    content.metadata.language = "en";
    content.metadata.versification = versification;
    // Runs before the loop below so that in the original numbering 3:19 follows directly after
    // 3:18.
    add_common_verses(content, versification);
    // Any value other than "eng" gets the original numbering.
    bool english = versification == "eng";
    for (std::uint32_t number = 1; number <= 6; ++number) {
        auto chapter = english ? 4u : 3u;
        // The first of the six verses becomes 4:1 in English and 3:19 in the original numbering,
        // the last 4:6 and 3:24. The verse text repeats that address, so a wrong lookup shows in
        // what is displayed.
        auto shown = english ? number : number + 18;
        content.verses.push_back(verse(
            "MAL", chapter, shown,
            versification + " Malachi " + std::to_string(chapter) + ":" + std::to_string(shown)));
    }
    return content;
}

ModuleContent lexicon() {
    ModuleContent content;
    content.metadata = ModuleMetadata::create("test-lexicon", "lexicon", "Tamsel Test Lexicon");
    content.metadata.language = "en";
    // The number fills the first three fields of an entry, so it is copied three times and only
    // the markup is moved.
    auto entry = [&](std::string number, std::string markup) {
        content.entries.push_back({number, number, number, std::move(markup)});
    };
    // These five entries cover every number tagged in Genesis 1:1 and 1:3. H1254 and H853 share
    // one tag there but have separate entries here.
    entry("H7225", "<b>re'shiyth</b>: beginning, first");
    entry("H430", "<b>'elohiym</b>: God");
    entry("H1254", "<b>bara'</b>: to create");
    entry("H853", "<b>'eth</b>: sign of the object");
    entry("H216", "<b>'owr</b>: light");
    return content;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: tamsel_e2e_fixture <data folder>\n");
        return 2;
    }
    auto root = std::filesystem::path(argv[1]) / "modules";
    // All three modules are built in memory before the first is written.
    for (auto const& content :
         {bible("test-eng", "Tamsel English Test", "TET", "eng"),
          bible("test-org", "Tamsel Original Numbering Test", "TON", "org"), lexicon()}) {
        auto written = write_module(root, content);
        if (!written) {
            std::fprintf(stderr, "%s: %s\n", content.metadata.id.c_str(),
                         written.error().message().c_str());
            // The first failure ends the run with status 1, leaving later modules unwritten and
            // earlier ones in place; status 2 is kept for wrong arguments.
            return 1;
        }
        // Only the paths of written modules go to standard output, one per line; errors go to
        // standard error.
        std::printf("%s\n", written->string().c_str());
    }
    return 0;
}
