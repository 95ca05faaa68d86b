/*
 * Checks text reading, the search for pictures and rendering of PDF pages without a real PDF
 * library. A test fills a FakePage, document_with wraps it in a FakeEngine and a PdfDocument, and
 * the function under test then sees the page through the PdfEngine, PdfPage and PdfTextPage
 * interfaces. The fakes can claim lengths and counts that do not match what they hold, which is
 * how the limits are reached cheaply. A page is handed out once, so a test builds a new document
 * for a further read.
 */
#include "engine/document_reader/pdf_access.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace tamsel::document_reader {
namespace {

// A page whose objects and text are whatever the test says. Objects are numbered: 1 stands
// for an image, 2 for a path, and n >= 10 for form n, whose objects come from `forms`.
struct FakePage final : PdfPage {
    struct FakeText final : PdfTextPage {
        FakeText(std::int64_t c, std::u16string t, std::int64_t w)
            : count(c), text(std::move(t)), written(w) {}
        std::int64_t count;
        std::u16string text;
        std::int64_t written;  // what get_text claims; -2 means count + 1
        std::int64_t char_count() override { return count; }
        // Copies no more than the text holds, whatever length is asked for. A page can thus claim
        // 16777216 units while holding just "abc". The return value is independent of what was
        // copied; -2 gives one more than n, as if a closing zero were counted.
        std::int64_t get_text(char16_t* buffer, std::int64_t n) override {
            std::copy_n(text.data(), std::min<std::size_t>(text.size(), n), buffer);
            return written == -2 ? n + 1 : written;
        }
    };
    std::optional<FakeText> text;
    std::vector<PdfObject> objects;
    std::map<PdfObject, std::vector<PdfObject>> forms;
    std::map<PdfObject, std::int64_t> form_counts;  // overrides a form's count
    float page_width = 612, page_height = 792;
    int* form_walks = nullptr;  // counts the form walks when set

    // Hands out a copy, so the page keeps its own text; a page without text gives null, which the
    // reader must report as an error.
    std::unique_ptr<PdfTextPage> load_text() override {
        return text ? std::make_unique<FakeText>(*text) : nullptr;
    }
    std::int64_t object_count() override { return objects.size(); }
    PdfObject object(std::int64_t index) override { return objects[index]; }
    int object_type(PdfObject object) override {
        return object == 1 ? pdf_object_image : object >= 10 ? pdf_object_form : 2;
    }
    std::int64_t form_object_count(PdfObject form) override {
        if (form_walks)
            ++*form_walks;
        // An overridden count needs no matching list: form_object answers 2, a path, for indexes
        // past the end, so a million objects cost no memory here.
        if (auto found = form_counts.find(form); found != form_counts.end())
            return found->second;
        // Indexing the map adds an empty list for a form that was not set up, so such a form
        // simply holds nothing.
        return forms[form].size();
    }
    PdfObject form_object(PdfObject form, std::int64_t index) override {
        auto const& list = forms[form];
        return index < static_cast<std::int64_t>(list.size()) ? list[index] : 2;
    }
    float width() override { return page_width; }
    float height() override { return page_height; }
    bool render(std::uint8_t* pixels, std::uint32_t, std::uint32_t, std::uint32_t) override {
        // Touches two bytes and leaves the rest as the caller prepared them. Together they show
        // whether blue and red were swapped on the way out.
        pixels[0] = 1;  // blue of the first pixel
        pixels[2] = 3;  // red
        return true;
    }
};

struct FakeEngine final : PdfEngine {
    // Owned by the engine until load_page gives it away. The exchange leaves null behind, so the
    // destructor does not delete the page a second time, and a second load returns null.
    FakePage* page;  // handed out once
    std::int64_t pages = 1;
    ~FakeEngine() override { delete page; }
    std::int64_t page_count() override { return pages; }
    std::unique_ptr<PdfPage> load_page(std::uint32_t) override {
        return std::unique_ptr<PdfPage>(std::exchange(page, nullptr));
    }
};

// Takes ownership of the page, which must come from new and must not be deleted by the caller.
PdfDocument document_with(FakePage* page, std::int64_t pages = 1) {
    auto engine = std::make_unique<FakeEngine>();
    engine->page = page;
    engine->pages = pages;
    return PdfDocument(std::move(engine));
}

FakePage* text_page(std::u16string text) {
    auto* page = new FakePage;
    // The count matches the text and -2 reports count + 1, so this page passes the length checks.
    page->text = FakePage::FakeText{static_cast<std::int64_t>(text.size()), text, -2};
    return page;
}

TEST(PdfPageText, DecodesAndJoinsLineEnds) {
    // Three rules in one string: \r\n shrinks to \n, a lone \r stays, and the unpaired surrogate
    // 0xD800 becomes U+FFFD, which is EF BF BD in UTF-8.
    auto document = document_with(text_page(u"a\r\nb\rc\xD800"));
    auto text = read_pdf_page_text(document, 0);
    ASSERT_TRUE(text) << text.error().render();
    EXPECT_EQ(text->text, "a\nb\rc\xEF\xBF\xBD");
    EXPECT_FALSE(text->has_picture);

    // Pages are numbered from 0 here, so index 1 is already past the end of a document of one
    // page.
    auto outside = read_pdf_page_text(document, 1);
    ASSERT_FALSE(outside);
    EXPECT_EQ(outside.error().render(), "Page is outside the document");
}

TEST(PdfPageText, AppliesTheTextLimits) {
    struct Case {
        std::int64_t count;
        std::int64_t written;
        char const* message;  // null: passes
    };
    // The count may be 16777216 but not one more, and a negative count gets the same refusal. For
    // a count of 3 the fake's usual answer is 4; 5 and -1 are refused, while 0 passes as a page
    // without text.
    Case const cases[] = {
        {16777216, -2, nullptr},
        {16777217, -2, "Page text exceeds the reading limit"},
        {-1, -2, "Page text exceeds the reading limit"},
        {3, 5, "Invalid page text length"},
        {3, -1, "Invalid page text length"},
        {3, 0, nullptr},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.count);
        auto* page = new FakePage;
        page->text = FakePage::FakeText{c.count, u"abc", c.written};
        auto document = document_with(page);
        auto text = read_pdf_page_text(document, 0);
        if (c.message) {
            ASSERT_FALSE(text);
            EXPECT_EQ(text.error().render(), c.message);
        } else {
            EXPECT_TRUE(text) << text.error().render();
        }
    }

    auto document = document_with(new FakePage);  // no text layer
    auto text = read_pdf_page_text(document, 0);
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error().render(), "Could not read page text");
}

// A chain of forms: form 10 holds form 11, ... down to form 9 + depth, which holds `last`.
FakePage* nested_page(int depth, PdfObject last) {
    auto* page = text_page(u"");
    // With the image first, a walk that stopped at the first picture would miss the nesting error
    // behind it. The case 64 forms deep expects that error even so.
    page->objects = {1, 10};  // an image first, then the nest
    for (int level = 0; level < depth; ++level)
        page->forms[10 + level] = {level + 1 < depth ? PdfObject(11 + level) : last};
    return page;
}

TEST(PdfPictureWalk, LimitsNestingAndObjectCounts) {
    struct Case {
        char const* name;
        FakePage* page;
        char const* message;  // null: passes with a picture
    };
    auto* at_limit = nested_page(63, 2);
    auto* past_limit = nested_page(64, 2);
    auto* many = text_page(u"");
    many->objects = {10};
    many->form_counts[10] = 1000000;
    auto* too_many = text_page(u"");
    too_many->objects = {1, 10};
    too_many->form_counts[10] = 1000001;
    auto* negative = text_page(u"");
    negative->objects = {10};
    negative->form_counts[10] = -1;
    Case const cases[] = {
        {"63 forms deep", at_limit, nullptr},
        {"64 forms deep", past_limit, "Page object nesting exceeds the reading limit"},
        {"a million objects", many, nullptr},
        {"one more", too_many, "Page object count exceeds the reading limit"},
        {"negative count", negative, "Page object count exceeds the reading limit"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Must be read before the page is handed over, since the reader receives it as a
        // unique_ptr and may destroy it.
        bool const image_first = c.page->objects.front() == 1;
        auto document = document_with(c.page);
        auto text = read_pdf_page_text(document, 0);
        if (c.message) {
            ASSERT_FALSE(text);
            EXPECT_EQ(text.error().render(), c.message);
        } else {
            ASSERT_TRUE(text) << text.error().render();
            EXPECT_EQ(text->has_picture, image_first);
        }
    }
}

TEST(PdfPictureWalk, FindsImagesInsideFormsAndWalksSharedFormsOnce) {
    auto* inside = text_page(u"");
    inside->objects = {2, 10};
    inside->forms[10] = {2, 11};
    inside->forms[11] = {1};
    auto document = document_with(inside);
    auto text = read_pdf_page_text(document, 0);
    ASSERT_TRUE(text);
    EXPECT_TRUE(text->has_picture);

    // Each form holds the next one twice: walked naively that is 2^60 visits.
    auto* shared = text_page(u"");
    shared->objects = {10};
    // Forms 10 to 69 get lists; form 70 is named by form 69 but has none, so it counts as empty.
    // The 61 levels stay below the 63 that the nesting test accepts.
    for (int level = 0; level < 60; ++level)
        shared->forms[10 + level] = {PdfObject(11 + level), PdfObject(11 + level)};
    int walks = 0;
    shared->form_walks = &walks;
    auto document2 = document_with(shared);
    text = read_pdf_page_text(document2, 0);
    ASSERT_TRUE(text);
    EXPECT_FALSE(text->has_picture);
    EXPECT_EQ(walks, 61);  // forms 10 to 70, each once
}

TEST(PdfRendering, SizesTheLongerSideTo1800) {
    struct Case {
        float width, height;
        std::uint32_t pixel_width, pixel_height;
    };
    // The scale is 1800 divided by the longer side, and the other side is rounded: 612 * 1800 /
    // 792 is 1390.9, so 1391. Small pages are enlarged, as 3 x 2 shows. For 100 x 0.01 the short
    // side comes to 0.18 and is raised to 1, so that no picture has a side of zero.
    Case const cases[] = {
        {612, 792, 1391, 1800}, {842, 595, 1800, 1272},   {595.276f, 841.89f, 1273, 1800},
        {100, 0.01f, 1800, 1},  {1800, 1800, 1800, 1800}, {3, 2, 1800, 1200},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        EXPECT_EQ(page_picture_size(c.width, c.height),
                  std::make_pair(c.pixel_width, c.pixel_height));
    }
}

TEST(PdfRendering, HandsBackRgbaAndRefusesBadSizes) {
    auto* page = text_page(u"");
    page->page_width = 842;
    page->page_height = 595;
    auto document = document_with(page);
    auto picture = render_pdf_page(document, 0);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->width, 1800u);
    EXPECT_EQ(picture->height, 1272u);
    ASSERT_EQ(picture->samples.size(), 1800u * 1272u * 4u);
    EXPECT_EQ(picture->samples[0], 3);  // red first
    EXPECT_EQ(picture->samples[2], 1);
    // The fake writes no alpha byte, so 255 has to come from the code under test, here and at the
    // last pixel.
    EXPECT_EQ(picture->samples[3], 255);
    EXPECT_EQ(picture->samples.back(), 255);

    // The height stays at 792, so the width alone causes the refusal. NAN needs its own care
    // because comparisons such as bad <= 0 are false for it.
    for (float const bad : {0.0f, -1.0f, NAN, INFINITY}) {
        auto* flat = text_page(u"");
        flat->page_width = bad;
        auto flat_document = document_with(flat);
        auto refused = render_pdf_page(flat_document, 0);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().render(), "Invalid page dimensions");
    }
}

}  // namespace
}  // namespace tamsel::document_reader
