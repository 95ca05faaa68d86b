#include "engine/output/pdf_output.h"

#include <gtest/gtest.h>

#include "engine/output/write_document.h"
#include "engine/output/glyph_repair.h"
#include "engine/output/typst_source.h"
#include "engine/output/font_face.h"
#include "tests/engine/output/output_fixture.h"

namespace tamsel::output {
namespace {

namespace fs = std::filesystem;
using testing::run_command;

std::string quoted(fs::path const& path) {
    return "'" + path.string() + "'";
}

fs::path write_pdf_file(testing::ScratchFolder const& folder, Document const& document,
                        std::string const& name = "study.pdf") {
    auto bytes = write_document(document, "pdf");
    EXPECT_TRUE(bytes) << (bytes ? "" : bytes.error().render());
    auto path = folder.path() / name;
    testing::write_file_bytes(path, bytes ? *bytes : "");
    return path;
}

// qpdf --check passes only on a file whose structure, cross references and streams are sound.
void expect_sound(fs::path const& pdf) {
    int status = 0;
    auto report = run_command("qpdf --check " + quoted(pdf) + " 2>&1", &status);
    EXPECT_EQ(status, 0) << report;
    EXPECT_NE(report.find("No syntax or stream encoding errors found"), std::string::npos) << report;
}

std::string pdf_text(fs::path const& pdf) {
    return run_command("pdftotext -enc UTF-8 " + quoted(pdf) + " -");
}

TEST(PdfSmoke, Writes) {
    testing::ScratchFolder folder;
    auto path = write_pdf_file(folder, testing::mixed_script_document());
    expect_sound(path);
    std::cout << pdf_text(path) << std::endl;
    std::system(("cp " + quoted(path) + " /tmp/pdf-smoke.pdf").c_str());
}

}  // namespace
}  // namespace tamsel::output
namespace tamsel::output {
void dump(Frame const& f, int depth) {
    for (auto const& p : f.items) {
        if (auto* g = std::get_if<GroupItem>(&p.item)) { std::cout << std::string(depth, ' ') << "group " << p.position.x << "," << p.position.y << "\n"; dump(g->frame, depth + 1); }
        else if (auto* t = std::get_if<TextItem>(&p.item)) {
            std::cout << std::string(depth, ' ') << "text f" << t->font << " at " << p.position.x << "," << p.position.y << " '" << t->text << "'\n";
            for (auto const& gl : t->glyphs) std::cout << std::string(depth+1, ' ') << gl.id << " xa" << gl.x_advance << " xo" << gl.x_offset << " yo" << gl.y_offset << " [" << gl.start << "," << gl.end << ")\n";
        } else std::cout << std::string(depth, ' ') << "shape\n";
    }
}
TEST(PdfSmoke, Dump) {
    auto pages = lay_out_source(generate_typst_source({.title="T", .rows={{"בְּרֵאשִׁית"}}}));
    ASSERT_TRUE(pages);
    auto faces = OutputFaces::open();
    dump((*pages)[0], 0);
    repair_page_glyphs((*pages)[0], *faces);
    dump((*pages)[0], 0);
}
}
namespace tamsel::output {
TEST(PdfSmoke, Lines) {
    testing::ScratchFolder folder;
    auto path = write_pdf_file(folder, {.title = "T", .rows = {{"בְּרֵאשִׁית בָּרָא אֱלֹהִים"}, {"ܒܪܫܝܬ ܐܝܬܘܗܝ ܗܘܐ"}, {"שלום עולם"}}});
    std::cout << pdf_text(path) << "----\n" << run_command("pdftotext -raw -enc UTF-8 " + quoted(path) + " -") << std::endl;
}
}
