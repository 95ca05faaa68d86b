#include "engine/output/glyph_repair.h"

#include <gtest/gtest.h>

#include <map>

#include "engine/output/pdf_output.h"
#include "engine/output/typst_source.h"
#include "tests/engine/output/page_walk.h"

namespace tamsel::output {
namespace {

constexpr int latin = 0, hebrew = 1, syriac = 2;

OutputFaces const& faces() {
    static OutputFaces const opened = MUST(OutputFaces::open());
    return opened;
}

std::uint16_t glyph_of(int font, char32_t character) {
    auto glyph = faces()[font].nominal_glyph(character);
    EXPECT_NE(glyph, 0) << "no glyph for U+" << std::hex << static_cast<unsigned>(character);
    return glyph;
}

Glyph glyph(std::uint16_t id, double advance, std::uint32_t start, std::uint32_t end,
            double x_offset = 0) {
    return {.id = id, .x_advance = advance, .x_offset = x_offset, .start = start, .end = end};
}

PositionedItem text_at(Point at, TextItem item) {
    PositionedItem positioned;
    positioned.position = at;
    positioned.item = std::move(item);
    return positioned;
}

PositionedItem group_of(Frame frame) {
    PositionedItem positioned;
    positioned.position = {10, 20};
    positioned.item = GroupItem{std::move(frame)};
    return positioned;
}

TEST(GlyphRepair, LeavesLatinPagesAlone) {
    auto pages = MUST(lay_out_source(
        generate_typst_source({.title = "Title", .rows = {{"Plain text", "more"}}})));
    auto const before = pages[0];
    repair_page_glyphs(pages[0], faces());
    EXPECT_EQ(pages[0], before);
}

TEST(GlyphRepair, TiesEachPointToItsCharacterInsideNestedGroupsPointFirst) {
    // Bet with sheva, shaped as two glyphs of one cluster; the sheva is drawn 0.3 em in.
    std::string const text = "\xD7\x91\xD6\xB0";
    TextItem item{.font = hebrew,
                  .size = 10,
                  .fill = black_paint,
                  .text = text,
                  .glyphs = {glyph(glyph_of(hebrew, 0x05D1), 0.6, 0, 4),
                             glyph(glyph_of(hebrew, 0x05B0), 0, 0, 4, -0.3)}};
    Frame inner{0, 0, {text_at({5, 5}, item)}};
    Frame middle{0, 0, {group_of(inner)}};
    Frame page{0, 0, {group_of(middle)}};
    repair_page_glyphs(page, faces());
    auto const& inner_frame =
        std::get<GroupItem>(std::get<GroupItem>(page.items[0].item).frame.items[0].item).frame;
    auto const& repaired = std::get<TextItem>(inner_frame.items[0].item);
    ASSERT_EQ(repaired.glyphs.size(), 2u);
    EXPECT_EQ(repaired.glyphs[0].id, glyph_of(hebrew, 0x05B0));
    EXPECT_EQ(std::pair(repaired.glyphs[0].start, repaired.glyphs[0].end), std::pair(2u, 4u));
    EXPECT_EQ(std::pair(repaired.glyphs[1].start, repaired.glyphs[1].end), std::pair(0u, 2u));
    // Drawn where they were: the sheva at 0.6 - 0.3 em, the bet at 0.
    EXPECT_NEAR(repaired.glyphs[0].x_offset, 0.3, 1e-9);
    EXPECT_NEAR(repaired.glyphs[1].x_offset, -0.0, 1e-9);
    EXPECT_EQ(repaired.fill, black_paint);
    EXPECT_EQ(inner_frame.items.size(), 1u);  // no outlines for Hebrew
}

TEST(GlyphRepair, HebrewLineKeepsEveryGlyphInPlaceWithOneCharacterEach) {
    auto pages = MUST(lay_out_source(
        generate_typst_source({.title = "",
                               .rows = {{"\xD7\x91\xD6\xB0\xD6\xBC\xD7\xA8\xD6\xB5\xD7\x90\xD7\xA9"
                                         "\xD7\x81\xD6\xB4\xD7\x99\xD7\xAA "
                                         "\xD7\x91\xD6\xB8\xD6\xBC\xD7\xA8\xD6\xB8\xD7\x90"}}})));
    auto drawn = [](Frame const& page) {
        std::multimap<std::uint16_t, long> places;  // glyph id -> x in hundredths of a point
        for (auto const& placed : testing::page_texts(page)) {
            if (placed.item->font != hebrew)
                continue;
            double pen = 0;
            for (auto const& glyph : placed.item->glyphs) {
                places.emplace(
                    glyph.id,
                    std::lround((placed.at.x + (pen + glyph.x_offset) * placed.item->size) * 100));
                pen += glyph.x_advance;
            }
        }
        return places;
    };
    auto const before = drawn(pages[0]);
    repair_page_glyphs(pages[0], faces());
    EXPECT_EQ(drawn(pages[0]), before);
    for (auto const& placed : testing::page_texts(pages[0])) {
        if (placed.item->font != hebrew)
            continue;
        std::uint32_t previous = UINT32_MAX;
        for (auto const& glyph : placed.item->glyphs) {
            EXPECT_EQ(glyph.end - glyph.start, 2u) << placed.item->text;  // one Hebrew character
            EXPECT_LT(glyph.start, previous);
            previous = glyph.start;
        }
    }
}

TEST(GlyphRepair, SyriacIsDrawnAsOutlinesOverTransparentTextOfEvenAdvances) {
    // Four glyphs of 2 em in all; the third is a space, which has no outline.
    std::string const text = "\xDC\x90\xDC\x92 \xDC\x93";
    TextItem item{.font = syriac,
                  .size = 12,
                  .fill = Paint{0.2, 0.3, 0.4, 1},
                  .text = text,
                  .glyphs = {glyph(glyph_of(syriac, 0x0713), 0.7, 5, 7),
                             glyph(glyph_of(syriac, ' '), 0.2, 4, 5),
                             glyph(glyph_of(syriac, 0x0712), 0.5, 2, 4, 0.1),
                             glyph(glyph_of(syriac, 0x0710), 0.6, 0, 2)}};
    item.glyphs[2].y_offset = 0.05;
    Frame page{0, 0, {text_at({100, 200}, item)}};
    repair_page_glyphs(page, faces());
    ASSERT_EQ(page.items.size(), 4u);  // the text and three outlines after it
    auto const& repaired = std::get<TextItem>(page.items[0].item);
    EXPECT_EQ(repaired.fill, transparent_paint);
    ASSERT_EQ(repaired.glyphs.size(), 4u);
    for (auto const& glyph : repaired.glyphs) {
        EXPECT_NEAR(glyph.x_advance, 0.5, 1e-9);
        EXPECT_EQ(glyph.x_offset, 0);
        EXPECT_EQ(glyph.y_offset, 0);
    }
    EXPECT_EQ(repaired.glyphs[0].start, 5u);
    EXPECT_EQ(repaired.glyphs[3].start, 0u);
    double const expected_x[] = {100, 100 + 0.9 * 12 + 0.1 * 12, 100 + 1.4 * 12};
    for (std::size_t index = 0; index < 3; ++index) {
        auto const& outline = page.items[index + 1];
        auto const& shape = std::get<ShapeItem>(outline.item);
        EXPECT_EQ(shape.fill, (Paint{0.2, 0.3, 0.4, 1}));
        EXPECT_FALSE(shape.path.empty());
        EXPECT_NEAR(outline.position.x, expected_x[index], 1e-9);
        EXPECT_NEAR(outline.position.y, index == 1 ? 200 - 0.05 * 12 : 200, 1e-9);
    }
}

TEST(GlyphRepair, MixedItemsAreRepairedWholeAndUnknownGlyphsKeepTheirCluster) {
    // Latin letters and two Hebrew letters in one item of the Latin font, whose notdef glyph
    // stands for the Hebrew cluster: no character is found for it, so it keeps the whole
    // cluster, while the Latin glyph is narrowed to its first letter and moved behind it.
    std::string const text = "ab\xD7\x90\xD7\x91";
    TextItem item{.font = latin,
                  .size = 10,
                  .fill = black_paint,
                  .text = text,
                  .glyphs = {glyph(glyph_of(latin, 'a'), 0.5, 0, 2), glyph(0, 0.6, 2, 6)}};
    Frame page{0, 0, {text_at({0, 0}, item)}};
    repair_page_glyphs(page, faces());
    auto const& repaired = std::get<TextItem>(page.items[0].item);
    ASSERT_EQ(repaired.glyphs.size(), 2u);
    EXPECT_EQ(repaired.glyphs[0].id, 0);
    EXPECT_EQ(std::pair(repaired.glyphs[0].start, repaired.glyphs[0].end), std::pair(2u, 6u));
    EXPECT_EQ(std::pair(repaired.glyphs[1].start, repaired.glyphs[1].end), std::pair(0u, 1u));
    EXPECT_NEAR(repaired.glyphs[0].x_offset, 0.5, 1e-9);
    EXPECT_NEAR(repaired.glyphs[1].x_offset, -0.6, 1e-9);
}

TEST(GlyphRepair, UnknownGlyphsBesideKnownOnesKeepOnlyTheCharactersNoneShows) {
    // Lamed, patah, a combining grapheme joiner and hiriq in one cluster, as the shaper gives
    // it: the joiner's zero-width glyph names no character and first carried the whole
    // cluster, so readers copied the lamed and its points out twice. It keeps the joiner; a
    // second unknown glyph, whose characters the others all show, keeps nothing.
    std::string const text = "\xD7\x9C\xD6\xB7\xCD\x8F\xD6\xB4";
    TextItem item{.font = hebrew,
                  .size = 10,
                  .fill = black_paint,
                  .text = text,
                  .glyphs = {glyph(glyph_of(hebrew, U'\u05DC'), 0.5, 0, 8),
                             glyph(glyph_of(hebrew, U'\u05B7'), 0, 0, 8), glyph(0, 0, 0, 8),
                             glyph(glyph_of(hebrew, U'\u05B4'), 0, 0, 8), glyph(0, 0, 0, 4)}};
    Frame page{0, 0, {text_at({0, 0}, item)}};
    repair_page_glyphs(page, faces());
    std::map<std::pair<std::uint32_t, std::uint32_t>, int> ranges;
    for (auto const& repaired : std::get<TextItem>(page.items[0].item).glyphs)
        ++ranges[{repaired.start, repaired.end}];
    std::map<std::pair<std::uint32_t, std::uint32_t>, int> const expected{
        {{0, 0}, 1}, {{0, 2}, 1}, {{2, 4}, 1}, {{4, 6}, 1}, {{6, 8}, 1}};
    EXPECT_EQ(ranges, expected);
}

}  // namespace
}  // namespace tamsel::output
