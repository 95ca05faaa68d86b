/*
 * Gives document reader tests a private folder and hand-made PDF input. The text_pdf function lays
 * out pages as PDF objects and hands them to build_pdf, which numbers the objects and adds the
 * cross-reference table. ReaderTest::write can then put the bytes on disk, while run and
 * have_program reach outside tools through the shell.
 */
#include "reader_fixture.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace tamsel::document_reader::testing {

namespace fs = std::filesystem;

void ReaderTest::SetUp() {
    auto const* info = ::testing::UnitTest::GetInstance()->current_test_info();
    m_root = fs::temp_directory_path() / ("reader-" + std::to_string(::getpid()) + "-" +
                                          info->test_suite_name() + "-" + info->name());
    // A folder left by an earlier process with the same id would otherwise leak files into this
    // test.
    fs::remove_all(m_root);
    fs::create_directories(m_root);
}

void ReaderTest::TearDown() {
    fs::remove_all(m_root);
}

fs::path ReaderTest::write(std::string const& name, std::string const& bytes) const {
    auto const path = m_root / name;
    fs::create_directories(path.parent_path());
    // The temporary stream closes at the end of this statement, so the bytes are flushed before
    // the path is returned.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

std::string build_pdf(std::vector<std::string> const& objects) {
    std::string out = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
    std::vector<std::size_t> offsets;
    for (std::size_t index = 0; index < objects.size(); ++index) {
        // The offset is taken before the object is appended; the header is 15 bytes, so object 1
        // starts at 15.
        offsets.push_back(out.size());
        out += std::to_string(index + 1) + " 0 obj\n" + objects[index] + "\nendobj\n";
    }
    std::size_t const xref = out.size();
    out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (auto offset : offsets) {
        // A table entry is exactly 20 bytes, as the format demands, plus the terminating NUL.
        char line[21];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
        out += line;
    }
    out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
           " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return out;
}

std::string text_pdf(std::vector<std::vector<std::string>> const& pages, float width,
                     float height) {
    // 1 catalogue, 2 page tree, 3 font, then a page and its contents for each page.
    std::vector<std::string> objects(3);
    std::string kids;
    for (std::size_t index = 0; index < pages.size(); ++index) {
        // Page 0 is object 4 with its contents in 5, page 1 is object 6 with 7, and so on.
        std::size_t const page_object = 4 + index * 2;
        kids += std::to_string(page_object) + " 0 R ";
        std::ostringstream content;
        content << "BT /F1 12 Tf 14 TL 72 " << height - 72 << " Td\n";
        // Lines go into the PDF string unescaped, so they must not hold backslashes or unbalanced
        // parentheses.
        for (auto const& line : pages[index])
            content << "(" << line << ") Tj T*\n";
        content << "ET";
        std::ostringstream page;
        page << "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " << width << " " << height
             << "] /Resources << /Font << /F1 3 0 R >> >> /Contents " << page_object + 1
             << " 0 R >>";
        objects.push_back(page.str());
        objects.push_back("<< /Length " + std::to_string(content.str().size()) + " >>\nstream\n" +
                          content.str() + "\nendstream");
    }
    objects[0] = "<< /Type /Catalog /Pages 2 0 R >>";
    objects[1] =
        "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>";
    objects[2] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
    return build_pdf(objects);
}

bool run(std::string const& command) {
    return std::system(command.c_str()) == 0;
}

bool have_program(char const* name) {
    return run(std::string("command -v ") + name + " >/dev/null 2>&1");
}

}  // namespace tamsel::document_reader::testing
