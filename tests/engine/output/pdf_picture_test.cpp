// A page of mixed Latin, Hebrew and Syriac as the PDF writer draws it, kept as a picture in
// tests/artifacts beside the same document laid out by LibreOffice from the ODT file, for a
// look by eye; the words' places on the two pages are compared loosely.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "engine/output/write_document.h"
#include "tests/engine/output/output_fixture.h"

namespace tamsel::output {
namespace {

namespace fs = std::filesystem;
using testing::run_command;

std::string quoted(fs::path const& path) {
    return "'" + path.string() + "'";
}

Document mixed_page() {
    return {
        .title = "Genesis 1:1 in three scripts",
        .rows =
            {
                {"Genesis 1:1 In the beginning God created the heavens and the earth. The earth "
                 "was "
                 "formless and empty, with darkness on the surface of the deep."},
                {"בְּרֵאשִׁית בָּרָא אֱלֹהִים אֵת הַשָּׁמַיִם וְאֵת הָאָרֶץ"},
                {"ܒܪܫܝܬ ܐܝܬܘܗܝ ܗܘܐ ܡܠܬܐ"},
                {"Latin column", "עִבְרִית", "ܣܘܪܝܝܐ"},
                {"Hebrew inside Latin: שָׁלוֹם and Syriac ܫܠܡܐ\nsecond line"},
            },
    };
}

// Left-to-right words of a PDF as pdftotext's boxes give them: the text and its top-left corner.
std::map<std::string, std::pair<double, double>> word_places(fs::path const& pdf) {
    std::map<std::string, std::pair<double, double>> places;
    std::istringstream lines(run_command("pdftotext -bbox -enc UTF-8 " + quoted(pdf) + " -"));
    std::string line;
    while (std::getline(lines, line)) {
        auto x_min = line.find("xMin=\""), y_min = line.find("yMin=\""), open = line.find("\">"),
             close = line.find("</word>");
        if (x_min == std::string::npos || y_min == std::string::npos || close == std::string::npos)
            continue;
        std::string word = line.substr(open + 2, close - open - 2);
        places.emplace(
            word, std::pair(std::stod(line.substr(x_min + 6)), std::stod(line.substr(y_min + 6))));
    }
    return places;
}

TEST(PdfPicture, MixedScriptPageBesideLibreOfficesLayoutOfTheOdt) {
    if (run_command("command -v soffice").empty() || run_command("command -v pdftoppm").empty())
        GTEST_SKIP() << "LibreOffice (libreoffice-writer-nogui) or poppler-utils is not installed";
    fs::path const artifacts = fs::path(TAMSEL_TEST_FIXTURES).parent_path() / "artifacts";
    fs::create_directories(artifacts);
    testing::ScratchFolder folder;
    auto const document = mixed_page();

    auto pdf = write_document(document, "pdf");
    ASSERT_TRUE(pdf) << pdf.error().render();
    auto const ours = artifacts / "mixed-scripts-pdf.pdf";
    testing::write_file_bytes(ours, *pdf);
    auto odt = write_document(document, "odt");
    ASSERT_TRUE(odt) << odt.error().render();
    auto const odt_file = folder.path() / "mixed-scripts-odt.odt";
    testing::write_file_bytes(odt_file, *odt);
    int status = 0;
    run_command("cd " + quoted(folder.path()) + " && HOME=" + quoted(folder.path()) +
                    " soffice --headless --norestore -env:UserInstallation=file://" +
                    folder.path().string() + "/profile --convert-to pdf --outdir " +
                    quoted(artifacts) + " " + quoted(odt_file) + " >/dev/null 2>&1",
                &status);
    ASSERT_EQ(status, 0);
    auto const theirs = artifacts / "mixed-scripts-odt.pdf";
    ASSERT_TRUE(fs::exists(theirs));
    for (auto const& file : {ours, theirs}) {
        auto picture = file;
        picture.replace_extension();
        run_command(
            "pdftoppm -r 96 -f 1 -l 1 -png -singlefile " + quoted(file) + " " + quoted(picture),
            &status);
        EXPECT_EQ(status, 0);
        EXPECT_TRUE(fs::exists(picture.string() + ".png"));
    }

    // The page margins and the table layout differ, so only the order is compared: Latin
    // words that both pages show once stand above, below, left or right of each other alike.
    auto const our_places = word_places(ours), their_places = word_places(theirs);
    std::vector<std::string> const words{"Genesis", "three",  "beginning", "formless",
                                         "Latin",   "column", "inside",    "second"};
    for (auto const& first : words) {
        for (auto const& second : words) {
            if (first == second)
                continue;
            SCOPED_TRACE(first + " / " + second);
            ASSERT_TRUE(our_places.contains(first) && their_places.contains(first));
            auto const [our_x1, our_y1] = our_places.at(first);
            auto const [our_x2, our_y2] = our_places.at(second);
            auto const [their_x1, their_y1] = their_places.at(first);
            auto const [their_x2, their_y2] = their_places.at(second);
            if (std::abs(our_y1 - our_y2) > 3 && std::abs(their_y1 - their_y2) > 3)
                EXPECT_EQ(our_y1 < our_y2, their_y1 < their_y2);
            else
                EXPECT_EQ(our_x1 < our_x2, their_x1 < their_x2);
        }
    }
}

}  // namespace
}  // namespace tamsel::output
