#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace tamsel::output {

// Laid-out pages as the typesetter hands them to the glyph repair and the PDF writer.
// Lengths are in points with y growing downwards; glyph metrics are in em, multiples of the
// text size.

struct Point {
    double x = 0;
    double y = 0;
    bool operator==(Point const&) const = default;
};

// A colour with straight alpha, each channel 0 to 1.
struct Paint {
    double red = 0, green = 0, blue = 0, alpha = 1;
    bool operator==(Paint const&) const = default;
};

inline constexpr Paint black_paint{0, 0, 0, 1};
inline constexpr Paint transparent_paint{0, 0, 0, 0};

struct Glyph {
    std::uint16_t id = 0;
    double x_advance = 0;
    double x_offset = 0;
    double y_advance = 0;
    double y_offset = 0;
    // The cluster the glyph belongs to: byte offsets into the item's text.
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    // Byte offset of the string literal in the source that the text came from.
    std::uint32_t span = 0;
    bool operator==(Glyph const&) const = default;
};

struct TextItem {
    int font = 0;  // index into the output fonts
    double size = 0;
    Paint fill = black_paint;
    std::string text;
    std::vector<Glyph> glyphs;  // in drawing order, left to right
    bool operator==(TextItem const&) const = default;
};

struct PathSegment {
    enum class Kind { Move, Line, Cubic, Close };
    Kind kind = Kind::Move;
    Point points[3];  // Move and Line use the first; Cubic all three
    bool operator==(PathSegment const&) const = default;
};

struct ShapeItem {
    std::vector<PathSegment> path;
    Paint fill = black_paint;
    bool operator==(ShapeItem const&) const = default;
};

struct PositionedItem;

// A list of positioned items; a page is one frame of the page's size.
struct Frame {
    double width = 0;
    double height = 0;
    std::vector<PositionedItem> items;
    bool operator==(Frame const&) const;
};

struct GroupItem {
    Frame frame;
    bool operator==(GroupItem const&) const = default;
};

struct PositionedItem {
    Point position;  // for a text item, the left end of its baseline
    std::variant<GroupItem, TextItem, ShapeItem> item;
    bool operator==(PositionedItem const&) const = default;
};

inline bool Frame::operator==(Frame const& other) const {
    return width == other.width && height == other.height && items == other.items;
}

}  // namespace tamsel::output
