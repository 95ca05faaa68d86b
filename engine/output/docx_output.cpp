#include "engine/output/fill_template.h"
#include "engine/output/office_output.h"
#include "engine/output/output_fonts.h"
#include "engine/output/text_rules.h"
#include "engine/output/zip_package.h"

namespace tamsel::output {

namespace {

#define TAMSEL_OOXML "http://schemas.openxmlformats.org"
constexpr std::string_view content_types_ns = TAMSEL_OOXML "/package/2006/content-types";
constexpr std::string_view package_relationships_ns = TAMSEL_OOXML "/package/2006/relationships";
constexpr std::string_view main_ns = TAMSEL_OOXML "/wordprocessingml/2006/main";
constexpr std::string_view relationships_ns = TAMSEL_OOXML "/officeDocument/2006/relationships";
constexpr std::string_view office_document_type =
    TAMSEL_OOXML "/officeDocument/2006/relationships/officeDocument";
constexpr std::string_view font_table_type =
    TAMSEL_OOXML "/officeDocument/2006/relationships/fontTable";
constexpr std::string_view font_type = TAMSEL_OOXML "/officeDocument/2006/relationships/font";
#undef TAMSEL_OOXML

std::string content_types() {
    return fill_template(
        "<?xml version=\"1.0\"?><Types xmlns=\"{0}\"><Default Extension=\"rels\" "
        "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/><Default "
        "Extension=\"xml\" ContentType=\"application/xml\"/><Default Extension=\"odttf\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.obfuscatedFont\"/><Override "
        "PartName=\"/word/document.xml\" "
        "ContentType=\"application/"
        "vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/><Override "
        "PartName=\"/word/fontTable.xml\" "
        "ContentType=\"application/"
        "vnd.openxmlformats-officedocument.wordprocessingml.fontTable+xml\"/></Types>",
        {content_types_ns});
}

void append_paragraph(std::string& out, std::string_view line) {
    auto const& fonts = output_fonts();
    out += "<w:p><w:pPr><w:bidi w:val=\"";
    out += is_right_to_left(line) ? "true" : "false";
    out += "\"/></w:pPr>";
    for (auto const& run : split_script_runs(line)) {
        auto family = fonts[static_cast<std::size_t>(run.script)].family;
        out += "<w:r><w:rPr><w:rFonts w:ascii=\"";
        out += family;
        out += "\" w:hAnsi=\"";
        out += family;
        out += "\" w:cs=\"";
        out += family;
        out += "\"/><w:sz w:val=\"22\"/><w:szCs w:val=\"22\"/>";
        if (run.script != 0)
            out += "<w:rtl/>";
        out += "</w:rPr><w:t xml:space=\"preserve\">";
        append_escaped_xml(out, run.text);
        out += "</w:t></w:r>";
    }
    out += "</w:p>";
}

std::string body(Document const& document) {
    std::string out;
    std::size_t size = 256 + document.title.size() * 2;
    for (auto const& row : document.rows) {
        for (auto const& cell : row)
            size += cell.size() + 256;
    }
    out.reserve(size);
    append_paragraph(out, document.title);
    for (auto const& row : document.rows) {
        if (row.size() == 1) {
            for (auto line : cell_lines(row.front()))
                append_paragraph(out, line);
            continue;
        }
        // The cells follow the document's direction, left to right. Without the explicit
        // setting LibreOffice takes the direction of the first cell's paragraph, and a row
        // whose first cell is Hebrew shows its cells in reverse order.
        out +=
            "<w:tbl><w:tblPr><w:bidiVisual w:val=\"0\"/><w:tblW w:w=\"5000\" "
            "w:type=\"pct\"/></w:tblPr><w:tblGrid>";
        auto const column = std::to_string(9000 / row.size());
        for (std::size_t index = 0; index < row.size(); ++index)
            out += "<w:gridCol w:w=\"" + column + "\"/>";
        out += "</w:tblGrid><w:tr>";
        for (auto const& cell : row) {
            out += "<w:tc>";
            for (auto line : cell_lines(cell))
                append_paragraph(out, line);
            out += "</w:tc>";
        }
        out += "</w:tr></w:tbl>";
    }
    return out;
}

}  // namespace

std::array<unsigned char, 16> docx_font_key_bytes() {
    std::array<unsigned char, 16> key{};
    auto digit = [](char c) -> unsigned char {
        return static_cast<unsigned char>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
    };
    std::string digits;
    for (char c : docx_font_key) {
        if (c != '{' && c != '}' && c != '-')
            digits += c;
    }
    // The byte written last in the key text is key byte 0.
    for (std::size_t index = 0; index < key.size(); ++index) {
        std::size_t from = (key.size() - 1 - index) * 2;
        key[index] = static_cast<unsigned char>(digit(digits[from]) << 4 | digit(digits[from + 1]));
    }
    return key;
}

std::string obfuscate_font(std::string_view font) {
    static auto const key = docx_font_key_bytes();
    std::string out(font);
    for (std::size_t index = 0; index < 32 && index < out.size(); ++index)
        out[index] = static_cast<char>(static_cast<unsigned char>(out[index]) ^ key[index % 16]);
    return out;
}

Result<std::string> write_docx(Document const& document) {
    auto package = TRY(ZipPackage::create());
    TRY(package.write_entry("[Content_Types].xml", content_types()));
    TRY(package.write_entry(
        "_rels/.rels",
        fill_template("<Relationships xmlns=\"{0}\"><Relationship Id=\"r1\" Type=\"{1}\" "
                      "Target=\"word/document.xml\"/></Relationships>",
                      {package_relationships_ns, office_document_type})));
    TRY(package.write_entry(
        "word/_rels/document.xml.rels",
        fill_template("<Relationships xmlns=\"{0}\"><Relationship Id=\"fonts\" Type=\"{1}\" "
                      "Target=\"fontTable.xml\"/></Relationships>",
                      {package_relationships_ns, font_table_type})));

    std::string font_entries;
    std::string font_relationships;
    auto const& fonts = output_fonts();
    for (std::size_t index = 0; index < fonts.size(); ++index) {
        TRY(package.write_entry("word/fonts/font" + std::to_string(index) + ".odttf",
                                obfuscate_font(fonts[index].bytes)));
        font_entries += fill_template(
            "<w:font w:name=\"{0}\"><w:embedRegular r:id=\"f{1}\" w:fontKey=\"{2}\"/></w:font>",
            {fonts[index].family, std::to_string(index), docx_font_key});
        font_relationships +=
            fill_template("<Relationship Id=\"f{0}\" Type=\"{1}\" Target=\"fonts/font{0}.odttf\"/>",
                          {std::to_string(index), font_type});
    }
    TRY(package.write_entry("word/fontTable.xml",
                            fill_template("<w:fonts xmlns:w=\"{0}\" xmlns:r=\"{1}\">{2}</w:fonts>",
                                          {main_ns, relationships_ns, font_entries})));
    TRY(package.write_entry("word/_rels/fontTable.xml.rels",
                            fill_template("<Relationships xmlns=\"{0}\">{1}</Relationships>",
                                          {package_relationships_ns, font_relationships})));

    std::string text = body(document);
    std::string main;
    main.reserve(text.size() + 512);
    main += "<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:document xmlns:w=\"";
    main += main_ns;
    main += "\"><w:body>";
    main += text;
    main +=
        "<w:sectPr><w:pgSz w:w=\"11906\" w:h=\"16838\"/><w:pgMar w:top=\"1020\" w:right=\"1020\" "
        "w:bottom=\"1020\" w:left=\"1020\"/></w:sectPr></w:body></w:document>";
    text = {};
    TRY(package.write_entry("word/document.xml", std::move(main)));
    return std::move(package).finish();
}

}  // namespace tamsel::output
