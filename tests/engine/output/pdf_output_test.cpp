/*
 * Checks PDF output by reading the rendered files back with outside tools, and checks the lock
 * that lets one rendering run at a time. For text, the typed line and the words pdftotext finds
 * are both turned into lists of letters with their marks, which must be equal. The lock tests
 * cover a lock broken by an exception, alone and for the whole process, and a second rendering
 * that waits for the first. The qpdf and poppler command line tools must be installed for the file
 * checks to pass.
 */
#include "engine/output/pdf_output.h"

#include <gtest/gtest.h>

#include <unicode/uchar.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <sstream>
#include <thread>

#include "base/text.h"
#include "engine/output/write_document.h"
#include "tests/engine/output/output_fixture.h"

namespace tamsel::output {
namespace {

namespace fs = std::filesystem;
using testing::run_command;

std::string quoted(fs::path const& path) {
    return "'" + path.string() + "'";
}

// Calls that leave the name at its default overwrite the same file in the folder, so a path from
// an earlier call then shows the newer document.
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
    // run_command collects standard output only, so standard error is sent there to bring qpdf's
    // complaints into the failure message.
    auto report = run_command("qpdf --check " + quoted(pdf) + " 2>&1", &status);
    EXPECT_EQ(status, 0) << report;
    EXPECT_NE(report.find("No syntax or stream encoding errors found"), std::string::npos)
        << report;
}

// A right-to-left line as letters in reading order, each with the marks (points) drawn on it.
struct Letter {
    char32_t letter;
    std::u32string marks;  // sorted
    bool operator==(Letter const&) const = default;
    friend void PrintTo(Letter const& letter, std::ostream* out) {
        *out << std::hex << "U+" << static_cast<unsigned>(letter.letter);
        for (auto mark : letter.marks)
            *out << " U+" << static_cast<unsigned>(mark);
    }
};

bool is_mark(char32_t c) {
    return (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_M_MASK) != 0;
}

std::u32string code_points(std::string_view text) {
    std::u32string out;
    for (std::size_t offset = 0; offset < text.size();) {
        // A byte that does not decode becomes U+FFFD and moves the offset by one, so the loop
        // always ends and damage shows up in the comparison.
        auto decoded = decode_utf8(text, offset);
        out += decoded ? decoded->code_point : U'\uFFFD';
        offset += decoded ? decoded->length : 1;
    }
    return out;
}

// White space is dropped because the extracted side is built from single words and has none. Bet
// followed by sheva and dagesh becomes one Letter, U+05D1 with the marks U+05B0 and U+05BC; a mark
// with no letter before it stands as an entry of its own.
std::vector<Letter> typed_letters(std::string_view line) {
    std::vector<Letter> out;
    for (char32_t c : code_points(line)) {
        if (is_white_space(c))
            continue;
        if (is_mark(c) && !out.empty())
            out.back().marks += c;
        else
            out.push_back({c, {}});
    }
    // Marks on one letter may be typed in one order and drawn in another; sorting both sides makes
    // the comparison ignore that order but still notice a missing or doubled mark.
    for (auto& letter : out)
        std::sort(letter.marks.begin(), letter.marks.end());
    return out;
}

// What a reader gets from the file: `pdftotext -bbox` gives each word with its box and its
// characters as drawn from left to right; every letter is placed by its share of the box, each
// mark joins the letter whose box holds it, and the letters are read from right to left.
std::vector<Letter> extracted_letters(fs::path const& pdf) {
    struct Placed {
        char32_t character;
        double left, right;
    };
    std::vector<Placed> letters, marks;
    std::istringstream lines(run_command("pdftotext -bbox -enc UTF-8 " + quoted(pdf) + " -"));
    std::string line;
    while (std::getline(lines, line)) {
        auto x_min = line.find("xMin=\""), x_max = line.find("xMax=\""), open = line.find("\">"),
             close = line.find("</word>");
        // Only lines that hold a word with its box pass; the header and page lines of the output
        // are skipped.
        if (x_min == std::string::npos || x_max == std::string::npos || close == std::string::npos)
            continue;
        double left = std::stod(line.substr(x_min + 6)), right = std::stod(line.substr(x_max + 6));
        auto word = code_points(line.substr(open + 2, close - open - 2));
        std::u32string base;
        for (char32_t c : word) {
            // A mark takes no share of the width and keeps the box of its whole word for the
            // matching below. Format characters, such as direction marks, are invisible and are
            // left out.
            if (is_mark(c))
                marks.push_back({c, left, right});
            else if (u_charType(static_cast<UChar32>(c)) != U_FORMAT_CHAR)
                base += c;
        }
        // The box is divided evenly: from 10 to 40 with three letters, each gets 10, so the second
        // spans 20 to 30. The maximum with 1 avoids dividing by zero when a word holds only marks.
        double const share =
            (right - left) / static_cast<double>(std::max<std::size_t>(base.size(), 1));
        for (std::size_t index = 0; index < base.size(); ++index)
            letters.push_back({base[index], left + share * static_cast<double>(index),
                               left + share * static_cast<double>(index + 1)});
    }
    // The largest left edge comes first, which is reading order for a right-to-left line. Heights
    // are ignored, so the PDF must hold a single line of text.
    std::sort(letters.begin(), letters.end(),
              [](Placed const& a, Placed const& b) { return a.left > b.left; });
    std::vector<Letter> out;
    for (auto const& letter : letters)
        out.push_back({letter.character, {}});
    for (auto const& mark : marks) {
        // The centre of the mark's box decides its letter, with 0.01 of slack for rounded
        // coordinates. The first match from the right wins, so a mark is never counted twice; one
        // that falls on no letter is dropped, and the comparison with the typed line then fails.
        double const middle = (mark.left + mark.right) / 2;
        for (std::size_t index = 0; index < letters.size(); ++index) {
            if (middle >= letters[index].left - 0.01 && middle <= letters[index].right + 0.01) {
                out[index].marks += mark.character;
                break;
            }
        }
    }
    for (auto& letter : out)
        std::sort(letter.marks.begin(), letter.marks.end());
    return out;
}

TEST(PdfOutput, EveryFileIsSound) {
    // The title carries quotation marks, a backslash, a tab and line breaks, characters that need
    // care when text is put into a quoted string, while the 400 rows force page breaks.
    Document many_pages{.title = "Many \"pages\"\\\tof\r\nrows", .rows = {}};
    for (int row = 0; row < 400; ++row) {
        if (row % 3 == 0)
            many_pages.rows.push_back({"Row " + std::to_string(row),
                                       "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D",
                                       "\xDC\x90\xDC\x92\xDC\x93"});
        else
            many_pages.rows.push_back(
                {"Row " + std::to_string(row) + " with a little more text\n"});
    }
    // The order matters: the files are numbered from 0, and the page count below reads study3.pdf,
    // which is many_pages. The others cover mixed scripts, a single empty cell and a row of six
    // cells.
    Document const documents[] = {
        testing::mixed_script_document(),
        {.title = "", .rows = {{""}}},
        {.title = "Six", .rows = {{"1", "2", "3", "4", "5", "6"}}},
        many_pages,
    };
    testing::ScratchFolder folder;
    int index = 0;
    for (auto const& document : documents) {
        SCOPED_TRACE(index);
        auto path = write_pdf_file(folder, document, "study" + std::to_string(index++) + ".pdf");
        expect_sound(path);
    }
    auto pages = run_command("pdfinfo " + quoted(folder.path() / "study3.pdf") + " | grep Pages");
    // This guards the next check, which would also pass on empty output. There the line feed after
    // the 1 limits the match to a count of exactly one page, so 12 would not match.
    EXPECT_NE(pages.find("Pages:"), std::string::npos);
    EXPECT_EQ(pages.find("Pages:           1\n"), std::string::npos) << pages;
}

TEST(PdfOutput, TextExtractionGivesBackTheTypedHebrewAndSyriac) {
    // Words of Genesis 1:1 with their vowel points, dagesh and shin dots, and the opening
    // words of the Gospel of John in Syriac.
    std::string const hebrew =
        "\xD7\x91\xD6\xB0\xD6\xBC\xD7\xA8\xD6\xB5\xD7\x90\xD7\xA9\xD7\x81\xD6\xB4\xD7\x99\xD7\xAA "
        "\xD7\x91\xD6\xB8\xD6\xBC\xD7\xA8\xD6\xB8\xD7\x90 "
        "\xD7\x94\xD6\xB7\xD7\xA9\xD6\xB8\xD6\xBC\xD7\x81\xD7\x9E\xD6\xB7\xD7\x99\xD6\xB4\xD7\x9D";
    std::string const syriac =
        "\xDC\x92\xDC\xAA\xDC\xAB\xDC\x9D\xDC\xAC \xDC\x90\xDC\x9D\xDC\xAC\xDC\x9D\xDC\x97\xDC\x9D "
        "\xDC\x97\xDC\x98\xDC\x90";
    testing::ScratchFolder folder;
    for (auto const& line : {hebrew, syriac}) {
        SCOPED_TRACE(line);
        // With an empty title the line is the only text on the page, so the extraction needs no
        // filtering by position.
        auto path = write_pdf_file(folder, {.title = "", .rows = {{line}}});
        expect_sound(path);
        // Every glyph stands for exactly its own character, drawn where the character is: the
        // letters come back in typed order with each point on its own letter.
        EXPECT_EQ(extracted_letters(path), typed_letters(line));
    }
    // Plain extraction of the Syriac line, whose transparent glyphs are stretched to fill their
    // places, gives the line itself with its spaces (the extractor wraps it in direction marks).
    auto path = write_pdf_file(folder, {.title = "", .rows = {{syriac}}});
    std::string plain;
    for (char32_t c : code_points(run_command("pdftotext -enc UTF-8 " + quoted(path) + " -"))) {
        // Besides the direction marks, this removes the line feeds and the form feed that
        // pdftotext puts at the end of a page. Spaces stay, since they are part of what is
        // compared.
        if (u_charType(static_cast<UChar32>(c)) != U_FORMAT_CHAR && c != '\n' && c != '\f')
            append_utf8(plain, c);
    }
    EXPECT_EQ(plain, syriac);
}

TEST(PdfOutput, BrokenLockRefusesEveryLaterRendering) {
    OutputLock lock;
    // Errors of the renderer itself leave the lock usable.
    auto layout =
        lock.run([]() -> Result<int> { return failure(std::string(layout_error_text) + "x"); });
    ASSERT_FALSE(layout);
    EXPECT_TRUE(lock.run([]() -> Result<int> { return 1; }));
    // An exception, unlike a returned failure, passes through run to the caller and leaves the
    // lock broken.
    EXPECT_THROW(lock.run([]() -> Result<int> { throw std::bad_alloc(); }), std::bad_alloc);
    EXPECT_TRUE(lock.is_broken());
    // The flag shows that a refusal comes before the callback is entered, and the second attempt
    // that being refused does not repair the lock.
    bool ran = false;
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto refused = lock.run([&]() -> Result<int> {
            ran = true;
            return 1;
        });
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().render(), "Document output is unavailable; restart the program");
    }
    EXPECT_FALSE(ran);
}

TEST(PdfOutputDeathTest, BrokenProcessLockRefusesPdfButNotTheOtherFormats) {
    // The threadsafe style starts the test binary anew for the child. The process-wide lock is
    // broken only in that child, so other tests can still render PDFs.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            try {
                output_lock().run([]() -> Result<int> { throw std::runtime_error("unexpected"); });
            } catch (std::runtime_error const&) {
            }
            auto document = testing::mixed_script_document();
            auto pdf = write_document(document, "pdf");
            bool const refused = !pdf && pdf.error().render() == output_unavailable_text;
            std::exit(refused && write_document(document, "odt") ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(PdfOutput, SecondRenderingWaitsForTheFirst) {
    std::promise<void> release;
    std::promise<void> holding;
    auto first = std::async(std::launch::async, [&] {
        return output_lock().run([&]() -> Result<int> {
            holding.set_value();
            release.get_future().wait();
            return 1;
        });
    });
    // Waiting until the first task is inside the lock fixes the order; otherwise the second could
    // take it first and finish at once.
    holding.get_future().wait();
    std::atomic<bool> second_done = false;
    auto second = std::async(std::launch::async, [&] {
        auto bytes = write_document(testing::mixed_script_document(), "pdf");
        second_done = true;
        return bytes;
    });
    // Other formats do not take the lock.
    EXPECT_TRUE(write_document(testing::mixed_script_document(), "docx"));
    // Up to the release only EXPECT is used. An ASSERT would return while the first task still
    // waits, and the destructors of the std::async futures would then block forever.
    EXPECT_EQ(second.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    EXPECT_FALSE(second_done);
    release.set_value();
    EXPECT_TRUE(first.get());
    auto bytes = second.get();
    ASSERT_TRUE(bytes) << bytes.error().render();
    EXPECT_TRUE(bytes->starts_with("%PDF-"));
}

TEST(PdfOutput, LayoutErrorsCarryTheirPrefix) {
    auto pages = lay_out_source("#set page(paper: \"a4\", margin: 18mm)\n#oops\n");
    ASSERT_FALSE(pages);
    EXPECT_EQ(std::string(layout_error_text) + pages.error().render(),
              "Could not lay out the document: expected \"#set text(font: (\" at line 2, column 1");
}

}  // namespace
}  // namespace tamsel::output
