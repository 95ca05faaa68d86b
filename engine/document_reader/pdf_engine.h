#pragma once

#include <cstdint>
#include <memory>

namespace tamsel::document_reader {

// The calls that the PDF operations make of a PDF engine, one open document each, in the shape
// of a classic page-object C interface. The reader's own engine is MuPDF; tests drive the
// limits with a fake one.
using PdfObject = std::uint64_t;

inline constexpr int pdf_object_image = 3;
inline constexpr int pdf_object_form = 5;

class PdfTextPage {
  public:
    virtual ~PdfTextPage() = default;
    // The number of UTF-16 code units of the page text, or a negative value on failure.
    virtual std::int64_t char_count() = 0;
    // Writes `count` code units from the start and a terminating NUL into `buffer` (room for
    // count + 1); returns the units written including the NUL.
    virtual std::int64_t get_text(char16_t* buffer, std::int64_t count) = 0;
};

class PdfPage {
  public:
    virtual ~PdfPage() = default;
    // Null when the page has no text layer that can be read.
    virtual std::unique_ptr<PdfTextPage> load_text() = 0;
    virtual std::int64_t object_count() = 0;
    virtual PdfObject object(std::int64_t index) = 0;
    virtual int object_type(PdfObject object) = 0;
    // The objects of a form object: negative on failure.
    virtual std::int64_t form_object_count(PdfObject form) = 0;
    virtual PdfObject form_object(PdfObject form, std::int64_t index) = 0;
    // The page size in points.
    virtual float width() = 0;
    virtual float height() = 0;
    // Draws the page without annotations over the whole of a white, opaque buffer of
    // blue-green-red-alpha pixels, `stride` bytes a row. False when the engine cannot.
    virtual bool render(std::uint8_t* pixels, std::uint32_t width, std::uint32_t height,
                        std::uint32_t stride) = 0;
};

class PdfEngine {
  public:
    virtual ~PdfEngine() = default;
    virtual std::int64_t page_count() = 0;
    // Null when the page cannot be loaded.
    virtual std::unique_ptr<PdfPage> load_page(std::uint32_t index) = 0;
};

}  // namespace tamsel::document_reader
