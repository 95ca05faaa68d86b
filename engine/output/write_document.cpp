/*
 * Checks a document once, then hands it to the one renderer that its format name selects. Names
 * match byte for byte, so "PDF" is refused.
 */
#include "engine/output/write_document.h"

#include "engine/output/office_output.h"
#include "engine/output/pdf_output.h"
#include "engine/output/text_output.h"

namespace tamsel::output {

bool is_output_format(std::string_view format) {
    return format == "txt" || format == "odt" || format == "pdf" || format == "html" ||
           format == "docx";
}

Result<std::string> write_document(Document const& document, std::string_view format) {
    // The check runs before the format is looked at, so an invalid document in an unknown format
    // gives the check's message.
    if (auto refused = validate_document(document))
        return failure(std::move(*refused));
    if (format == "txt")
        return write_text(document);
    if (format == "html")
        return write_html(document);
    if (format == "odt")
        return write_odt(document);
    if (format == "docx")
        return write_docx(document);
    if (format == "pdf")
        return write_pdf(document);
    return failure(unsupported_format_text);
}

}  // namespace tamsel::output
