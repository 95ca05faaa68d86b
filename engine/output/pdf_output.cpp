/*
 * Carries a document to PDF bytes through generated source text, which is parsed back and laid out
 * into frames that are then repaired and written. Each call opens its own faces and passes them to
 * every later step that needs fonts. Only the full rendering takes the process-wide lock.
 */
#include "engine/output/pdf_output.h"

#include "engine/output/glyph_repair.h"
#include "engine/output/pdf_writer.h"
#include "engine/output/typesetter.h"
#include "engine/output/typst_parser.h"
#include "engine/output/typst_source.h"

namespace tamsel::output {

namespace {

// The engine's error as the text after a prefix: the message and its causes.
std::string reason(Error const& error) {
    return error.render();
}

}  // namespace

OutputLock& output_lock() {
    // Built on the first call and shared by all callers, so a broken state lasts until the process
    // ends.
    static OutputLock lock;
    return lock;
}

Result<std::vector<Frame>> lay_out_source(std::string_view source) {
    auto document = TRY(parse_typst_source(source));
    auto faces = TRY(OutputFaces::open());
    return lay_out_document(document, faces);
}

Result<std::string> write_pdf(Document const& document) {
    // Failures leave as returned values, not exceptions, so they don't break the lock. The
    // explicit return type lets failures and bytes share one lambda.
    return output_lock().run([&]() -> Result<std::string> {
        auto const source = generate_typst_source(document);
        auto faces = OutputFaces::open();
        if (!faces)
            return failure(layout_error_text + reason(faces.error()));
        auto parsed = parse_typst_source(source);
        if (!parsed)
            return failure(layout_error_text + reason(parsed.error()));
        auto pages = lay_out_document(*parsed, *faces);
        if (!pages)
            return failure(layout_error_text + reason(pages.error()));
        // Changes the frames in place, so it must precede the writer.
        for (auto& page : *pages)
            repair_page_glyphs(page, *faces);
        auto bytes = write_pdf_pages(*pages, *faces);
        if (!bytes)
            return failure(pdf_creation_error_text + reason(bytes.error()));
        return bytes;
    });
}

}  // namespace tamsel::output
