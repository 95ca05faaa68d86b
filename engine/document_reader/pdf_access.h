#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/result.h"
#include "engine/document_reader/pdf_engine.h"

namespace tamsel::document_reader {

// Limits of the PDF operations; a value equal to a limit passes.
inline constexpr std::uint64_t pdf_page_text_limit = 16777216;  // UTF-16 code units a page
inline constexpr int pdf_form_depth_limit = 63;                 // nested form objects
inline constexpr std::int64_t pdf_form_object_limit = 1000000;  // objects in one form
inline constexpr std::uint32_t pdf_picture_side = 1800;         // longer side of a page picture

// An open PDF and the engine state that serves it; ending it closes both.
class PdfDocument {
  public:
    explicit PdfDocument(std::unique_ptr<PdfEngine> engine) : m_engine(std::move(engine)) {}
    PdfEngine& engine() { return *m_engine; }

  private:
    std::unique_ptr<PdfEngine> m_engine;
};

struct PdfPageText {
    std::string text;  // UTF-8, CR LF turned into LF, right-to-left runs in logical order
    bool has_picture = false;
};

// An 8-bit picture of a rendered page: rows top to bottom, red, green, blue and alpha.
struct PagePicture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> samples;
};

// Opens a PDF through the reader's engine. The reader runtime folder must be installed, as
// every document kind that may need recognition requires. Fails with "Invalid or
// password-protected document" for a file that cannot be opened, whatever the reason.
Result<PdfDocument> open_pdf(std::filesystem::path const& path);

// The number of pages, never negative.
std::int32_t pdf_page_count(PdfDocument& document);

Result<PdfPageText> read_pdf_page_text(PdfDocument& document, std::uint32_t index);

// Whether an object is, or (inside forms) holds, an image. `depth` counts the form objects the
// object lies in. Results for one form at one depth are reused, so shared forms cost one walk.
class PictureWalk {
  public:
    explicit PictureWalk(PdfPage& page) : m_page(page) {}
    Result<bool> page_object_has_picture(PdfObject object, int depth);

  private:
    PdfPage& m_page;
    std::vector<std::map<PdfObject, Result<bool>>> m_forms_by_depth;  // index: depth
};

// The page drawn without annotations, its longer side 1800 pixels.
Result<PagePicture> render_pdf_page(PdfDocument& document, std::uint32_t index);

// The size of a page picture for a page of w by h points (both finite and positive).
std::pair<std::uint32_t, std::uint32_t> page_picture_size(float width, float height);

}  // namespace tamsel::document_reader
