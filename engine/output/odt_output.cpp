/*
 * Builds an OpenDocument text package: a ZIP archive with the media type, the fonts, the content,
 * the default styles and a manifest. write_odt adds the entries in order and, while storing the
 * fonts, collects the declarations and manifest lines that refer to them. body() turns the title
 * and rows into paragraphs and tables, naming styles that automatic_styles() defines, so the two
 * must agree on the names L, H, S and R plus a digit. Text passes from cell to line to script run
 * to single byte, and is escaped at that last step.
 */
#include "engine/output/fill_template.h"
#include "engine/output/office_output.h"
#include "engine/output/output_fonts.h"
#include "engine/output/text_rules.h"
#include "engine/output/zip_package.h"

namespace tamsel::output {

namespace {

constexpr std::string_view mimetype = "application/vnd.oasis.opendocument.text";

// Leaves the office:document-content element open; write_odt closes it after the body.
constexpr std::string_view content_header =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document-content office:version=\"1.3\" "
    "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
    "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
    "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
    "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
    "xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\" "
    "xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
    "xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\">";

// Office programs lay a right-to-left paragraph out from the right only when its alignment
// says so: the writing mode alone leaves LibreOffice aligning it at the left margin, where
// the DOCX and PDF of the same document put it at the right. LibreOffice takes "end" as the
// right margin whatever the writing mode, so left-to-right paragraphs keep "start".
struct ParagraphStyle {
    // The fields fill placeholders {0} to {3} in automatic_styles in this order. complex_font is
    // the font for complex scripts, which office programs choose separately from the Latin one.
    std::string_view name, writing_mode, complex_font, alignment;
};
constexpr ParagraphStyle paragraph_styles[] = {
    {"L", "lr-tb", "Noto Sans Hebrew", "start"},
    {"H", "rl-tb", "Noto Sans Hebrew", "end"},
    {"S", "rl-tb", "Noto Sans Syriac", "end"},
};

// The default styles. Readers such as pandoc refuse a package without styles.xml, and office
// programs fall back on their own defaults where it names none.
constexpr std::string_view styles_xml =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document-styles office:version=\"1.3\" "
    "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
    "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
    "xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\"><office:styles>"
    "<style:default-style style:family=\"paragraph\"><style:text-properties "
    "style:font-name=\"Noto Sans\" fo:font-size=\"11pt\" style:font-size-complex=\"11pt\"/>"
    "</style:default-style><style:style style:name=\"Standard\" style:family=\"paragraph\"/>"
    "</office:styles></office:document-styles>";

// The single source of the paths: write_odt uses the result for the archive entry, the font
// declaration and the manifest, which must match. Index 0 gives "Fonts/font0.ttf".
std::string font_path(std::size_t index) {
    return "Fonts/font" + std::to_string(index) + ".ttf";
}

// OpenDocument collapses runs of white space, so tabs and spaces are written as elements: two
// spaces become two text:s elements. Going byte by byte is sound for UTF-8, since neither
// character's byte occurs inside a multi-byte sequence.
void append_text_char(std::string& out, char c) {
    switch (c) {
        case '\t':
            out += "<text:tab/>";
            break;
        case ' ':
            out += "<text:s/>";
            break;
        default:
            append_escaped_xml(out, c);
    }
}

void append_paragraph(std::string& out, std::string_view line) {
    // The paragraph style sets direction and alignment for the whole line, while the font of each
    // part comes from its run below. Syriac matters here only once the line is known to run right
    // to left.
    std::string_view style = "L";
    if (is_right_to_left(line))
        style = has_syriac(line) ? "S" : "H";
    out += "<text:p text:style-name=\"";
    out += style;
    out += "\">";
    for (auto const& run : split_script_runs(line)) {
        out += "<text:span text:style-name=\"R";
        // The script number becomes one digit and must equal the font's index in output_fonts():
        // script 1 gives "R1", the style for Noto Sans Hebrew. Only values 0 to 9 can be written
        // this way.
        out += static_cast<char>('0' + run.script);
        out += "\">";
        for (char c : run.text)
            append_text_char(out, c);
        out += "</text:span>";
    }
    out += "</text:p>";
}

void append_cell_paragraphs(std::string& out, std::string_view cell) {
    for (auto line : cell_lines(cell))
        append_paragraph(out, line);
}

std::string body(Document const& document) {
    std::string out;
    // Twice the text plus a fixed share for markup is only a starting capacity; the string grows
    // when runs or escapes need more.
    std::size_t size = 256 + document.title.size() * 2;
    for (auto const& row : document.rows) {
        for (auto const& cell : row)
            size += cell.size() * 2 + 128;
    }
    out.reserve(size);
    append_paragraph(out, document.title);
    for (std::size_t position = 0; position < document.rows.size(); ++position) {
        auto const& row = document.rows[position];
        // A row with one cell becomes plain paragraphs in the text flow, without a table around
        // it.
        if (row.size() == 1) {
            append_cell_paragraphs(out, row.front());
            continue;
        }
        // The row's position keeps table names distinct: a row at position 2 with three cells
        // opens table "Row2" with a column count of 3. The to_string temporaries live until the
        // full expression ends, so the views passed to fill_template stay valid during the call.
        out += fill_template(
            "<table:table table:name=\"Row{0}\"><table:table-column "
            "table:number-columns-repeated=\"{1}\"/><table:table-row>",
            {std::to_string(position), std::to_string(row.size())});
        for (auto const& cell : row) {
            out += "<table:table-cell office:value-type=\"string\">";
            append_cell_paragraphs(out, cell);
            out += "</table:table-cell>";
        }
        out += "</table:table-row></table:table>";
    }
    return out;
}

std::string automatic_styles() {
    std::string out = "<office:automatic-styles>";
    for (auto const& style : paragraph_styles) {
        out += fill_template(
            "<style:style style:name=\"{0}\" "
            "style:family=\"paragraph\"><style:paragraph-properties "
            "style:writing-mode=\"{1}\" fo:text-align=\"{3}\"/><style:text-properties "
            "style:font-name=\"Noto Sans\" "
            "style:font-name-complex=\"{2}\" fo:font-size=\"11pt\" "
            "style:font-size-complex=\"11pt\"/></style:style>",
            {style.name, style.writing_mode, style.complex_font, style.alignment});
    }
    auto const& fonts = output_fonts();
    // One text style for each output font, numbered by its index; append_paragraph refers to these
    // numbers. The family name must equal a style:name among the font declarations that write_odt
    // writes.
    for (std::size_t index = 0; index < fonts.size(); ++index) {
        out += fill_template(
            "<style:style style:name=\"R{0}\" style:family=\"text\"><style:text-properties "
            "style:font-name=\"{1}\" style:font-name-complex=\"{1}\"/></style:style>",
            {std::to_string(index), fonts[index].family});
    }
    out += "</office:automatic-styles>";
    return out;
}

}  // namespace

Result<std::string> write_odt(Document const& document) {
    auto package = TRY(ZipPackage::create());
    // The OpenDocument packaging rules want this entry first and uncompressed, so that a program
    // can recognise the file type from the first bytes of the archive. Nothing may be added before
    // it.
    TRY(package.add("mimetype", std::string(mimetype), ZipPackage::Compression::Stored));

    std::string font_faces = "<office:font-face-decls>";
    std::string manifest_fonts;
    auto const& fonts = output_fonts();
    for (std::size_t index = 0; index < fonts.size(); ++index) {
        auto path = font_path(index);
        TRY(package.write_static_entry(path, fonts[index].bytes));
        // The family is used twice, as the name that styles refer to and, in quotes, as the font
        // family, since it contains spaces.
        font_faces += fill_template(
            "<style:font-face style:name=\"{0}\" svg:font-family=\"'{0}'\"><svg:font-face-src>"
            "<svg:font-face-uri xlink:href=\"{1}\" xlink:type=\"simple\"><svg:font-face-format "
            "svg:string=\"truetype\"/></svg:font-face-uri></svg:font-face-src></style:font-face>",
            {fonts[index].family, path});
        manifest_fonts += fill_template(
            "<manifest:file-entry manifest:full-path=\"{0}\" "
            "manifest:media-type=\"application/x-font-ttf\"/>",
            {path});
    }
    font_faces += "</office:font-face-decls>";

    std::string text = body(document);
    std::string content;
    content.reserve(text.size() + 4096);
    // The order is fixed by the format: font declarations, then automatic styles, then the body.
    content += content_header;
    content += font_faces;
    content += automatic_styles();
    content += "<office:body><office:text>";
    content += text;
    content += "</office:text></office:body></office:document-content>";
    text = {};
    TRY(package.write_entry("content.xml", std::move(content)));
    TRY(package.write_entry("styles.xml", std::string(styles_xml)));

    // The manifest lists the other entries with their media types, and "/" stands for the package
    // itself with the same type as the mimetype entry. It needs manifest_fonts, so it is put
    // together after the font loop.
    std::string manifest =
        "<manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\" "
        "manifest:version=\"1.3\"><manifest:file-entry manifest:full-path=\"/\" "
        "manifest:media-type=\"application/vnd.oasis.opendocument.text\"/><manifest:file-entry "
        "manifest:full-path=\"content.xml\" manifest:media-type=\"text/xml\"/><manifest:file-entry "
        "manifest:full-path=\"styles.xml\" manifest:media-type=\"text/xml\"/>" +
        manifest_fonts + "</manifest:manifest>";
    TRY(package.write_entry("META-INF/manifest.xml", std::move(manifest)));
    return std::move(package).finish();
}

}  // namespace tamsel::output
