/*
 * Reads a PDF page in two ways: as text with a note whether it holds a picture, or as a rendered
 * image. Both check the page index against the document, load the page through the document's
 * engine and turn each failure into an error result. Text passes from the engine's UTF-16 buffer
 * through UTF-8 to plain line feeds, while a walk over the page's objects looks for images inside
 * nested forms. Rendering scales the page so that its longer side meets a fixed pixel limit.
 */
#include "engine/document_reader/pdf_access.h"

#include <cmath>
#include <optional>

#include "base/text.h"

namespace tamsel::document_reader {
namespace {

// Joins surrogate pairs into one code point and writes U+FFFD for a half without its partner, so
// the output is valid UTF-8 whatever the engine delivers. The units 0xD83D 0xDE00 become U+1F600.
std::string utf16_to_utf8(char16_t const* units, std::size_t count) {
    std::string out;
    out.reserve(count);
    for (std::size_t index = 0; index < count; ++index) {
        char16_t const unit = units[index];
        if (unit >= 0xD800 && unit <= 0xDBFF && index + 1 < count && units[index + 1] >= 0xDC00 &&
            units[index + 1] <= 0xDFFF) {
            append_utf8(out,
                        0x10000 + ((char32_t(unit) - 0xD800) << 10) + (units[index + 1] - 0xDC00));
            // The low half was used above; without this step it would come round again as a lone
            // surrogate and add a U+FFFD.
            ++index;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            append_utf8(out, 0xFFFD);
        } else {
            append_utf8(out, unit);
        }
    }
    return out;
}

// Compacts in place: the write position never passes the read position. Only a carriage return
// directly before a line feed is dropped, so "a\r\nb" becomes "a\nb" and a lone "\r" stays.
std::string crlf_to_lf(std::string text) {
    std::size_t write = 0;
    for (std::size_t read = 0; read < text.size(); ++read) {
        if (text[read] == '\r' && read + 1 < text.size() && text[read + 1] == '\n')
            continue;
        text[write++] = text[read];
    }
    text.resize(write);
    return text;
}

Result<std::string> read_text_layer(PdfTextPage& text_page) {
    std::int64_t const count = text_page.char_count();
    // The limit is checked before the buffer is allocated, so an oversized page costs no memory.
    if (count < 0 || static_cast<std::uint64_t>(count) > pdf_page_text_limit)
        return failure("Page text exceeds the reading limit");
    // One unit more than the characters, for the terminator that the returned length includes.
    // With a count of 5 the buffer holds 6 units, a full read returns 6, and 5 are converted.
    std::vector<char16_t> buffer(static_cast<std::size_t>(count) + 1, 0);
    std::int64_t const written = text_page.get_text(buffer.data(), count);
    if (written < 0 || written > count + 1)
        return failure("Invalid page text length");
    std::size_t const units = written == 0 ? 0 : static_cast<std::size_t>(written - 1);
    return crlf_to_lf(utf16_to_utf8(buffer.data(), units));
}

std::optional<std::uint32_t> checked_page_count(PdfDocument& document, std::uint32_t index) {
    if (index >= static_cast<std::uint32_t>(pdf_page_count(document)))
        return std::nullopt;
    return index;
}

// Keeps a side between 1 and the limit. A very narrow page would otherwise round to zero pixels,
// and the upper test comes before the conversion, so an oversized float is never cast.
std::uint32_t picture_side(float points, float scale) {
    float const pixels = std::round(points * scale);  // halves away from zero
    if (pixels < 2.0f)
        return 1;
    if (pixels >= static_cast<float>(pdf_picture_side))
        return pdf_picture_side;
    return static_cast<std::uint32_t>(pixels);
}

}  // namespace

std::int32_t pdf_page_count(PdfDocument& document) {
    std::int64_t const count = document.engine().page_count();
    // A negative count becomes zero, which makes every page index fall outside the document.
    if (count < 0)
        return 0;
    return static_cast<std::int32_t>(std::min<std::int64_t>(count, INT32_MAX));
}

Result<bool> PictureWalk::page_object_has_picture(PdfObject object, int depth) {
    if (depth > pdf_form_depth_limit)
        return failure("Page object nesting exceeds the reading limit");
    int const type = m_page.object_type(object);
    if (type == pdf_object_image)
        return true;
    if (type != pdf_object_form)
        return false;
    if (m_forms_by_depth.size() <= static_cast<std::size_t>(depth))
        m_forms_by_depth.resize(depth + 1);
    // Results are kept per depth because the same form may pass near the top of the page and
    // exceed the nesting limit further down. Failures are remembered too, so a form used many
    // times is walked once at each depth.
    if (auto known = m_forms_by_depth[depth].find(object); known != m_forms_by_depth[depth].end())
        return known->second;
    auto walk = [&]() -> Result<bool> {
        std::int64_t const count = m_page.form_object_count(object);
        if (count < 0 || count > pdf_form_object_limit)
            return failure("Page object count exceeds the reading limit");
        for (std::int64_t index = 0; index < count; ++index)
            if (TRY(page_object_has_picture(m_page.form_object(object, index), depth + 1)))
                return true;
        return false;
    };
    auto result = walk();
    // Indexed afresh, since the recursion may have grown the vector and moved its maps.
    m_forms_by_depth[depth].emplace(object, result);
    return result;
}

Result<PdfPageText> read_pdf_page_text(PdfDocument& document, std::uint32_t index) {
    if (!checked_page_count(document, index))
        return failure("Page is outside the document");
    auto page = document.engine().load_page(index);
    if (!page)
        return failure("Could not load page");
    auto text_page = page->load_text();
    if (!text_page)
        return failure("Could not read page text");
    auto text = read_text_layer(*text_page);
    // The text has been copied out by now, so the text page can be released before the objects are
    // walked.
    text_page.reset();

    // Every object is examined, also after a picture was found, so that a page nested past
    // the limit fails whatever stands before it.
    PictureWalk walk(*page);
    bool has_picture = false;
    std::int64_t const objects = page->object_count();
    for (std::int64_t object = 0; object < objects; ++object)
        has_picture |= TRY(walk.page_object_has_picture(page->object(object), 0));
    // A text failure is held back until here, so an error from the object walk takes precedence
    // over it.
    if (!text)
        return std::unexpected(std::move(text).error());
    return PdfPageText{std::move(*text), has_picture};
}

// Both sides share one scale, which keeps the proportions: a page of 500 by 1000 points gets the
// full limit as its height and about half of it as its width. The larger side must be above zero.
std::pair<std::uint32_t, std::uint32_t> page_picture_size(float width, float height) {
    float const scale = static_cast<float>(pdf_picture_side) / std::max(width, height);
    return {picture_side(width, scale), picture_side(height, scale)};
}

Result<PagePicture> render_pdf_page(PdfDocument& document, std::uint32_t index) {
    if (!checked_page_count(document, index))
        return failure("Page is outside the document");
    auto page = document.engine().load_page(index);
    if (!page)
        return failure("Could not load page");
    float const width = page->width();
    float const height = page->height();
    // Must precede the size calculation, which divides by the larger side and would pass on a NaN
    // or an infinity.
    if (!std::isfinite(width) || !std::isfinite(height) || width <= 0 || height <= 0)
        return failure("Invalid page dimensions");
    auto const [pixel_width, pixel_height] = page_picture_size(width, height);
    // Four bytes a pixel, all 0xFF, so whatever the page does not paint stays white. The cast
    // makes the product a size_t.
    PagePicture picture{
        pixel_width, pixel_height,
        std::vector<std::uint8_t>(std::size_t(pixel_width) * pixel_height * 4, 0xFF)};
    if (!page->render(picture.samples.data(), pixel_width, pixel_height, pixel_width * 4))
        return failure("Could not allocate page image");
    // Exchanges the first and third byte of each pixel, which swaps red and blue; the second and
    // fourth stay in place.
    for (std::size_t at = 0; at < picture.samples.size(); at += 4)
        std::swap(picture.samples[at], picture.samples[at + 2]);
    return picture;
}

}  // namespace tamsel::document_reader
