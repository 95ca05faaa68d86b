#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/result.h"
#include "engine/output/page_model.h"

typedef struct FT_LibraryRec_* FT_Library;
typedef struct FT_FaceRec_* FT_Face;
typedef struct hb_font_t hb_font_t;

namespace tamsel::output {

// One font file opened for layout and writing: HarfBuzz for shaping, FreeType for the
// character maps, glyph names, metrics and outlines. Not safe for use by two threads at once;
// each rendering opens its own faces.
class FontFace {
  public:
    // `bytes` must outlive the face (the output fonts live for the whole program).
    static Result<FontFace> open(std::string_view bytes);
    ~FontFace();
    FontFace(FontFace&&) noexcept;
    FontFace& operator=(FontFace&&) noexcept;
    FontFace(FontFace const&) = delete;
    FontFace& operator=(FontFace const&) = delete;

    std::string_view bytes() const { return m_bytes; }
    hb_font_t* hb_font() const { return m_hb_font; }
    unsigned units_per_em() const { return m_units_per_em; }
    // Metrics in font units.
    int ascender() const;
    int descender() const;
    int cap_height() const;
    struct Box {
        int x_min, y_min, x_max, y_max;
    };
    Box bounding_box() const;
    std::string postscript_name() const;
    // The glyph's horizontal advance in font units, as the font's metrics table gives it.
    int advance(std::uint16_t glyph) const;
    std::uint16_t glyph_count() const;

    // The glyph the font's preferred character map gives the character, 0 when none.
    std::uint16_t nominal_glyph(char32_t character) const;

    // The glyph that the first Unicode subtable of the character map that maps the character
    // gives it (platform 0, or platform 3 with encoding 1 or 10), 0 when none does.
    std::uint16_t first_subtable_glyph(char32_t character) const;

    // The glyph's name from the font's names table, empty when it has none.
    std::string glyph_name(std::uint16_t glyph) const;

    // The glyph's outline in font units, y growing upwards, quadratic segments turned into
    // cubic ones. Nothing for a glyph without an outline (a space).
    std::optional<std::vector<PathSegment>> outline(std::uint16_t glyph) const;

  private:
    FontFace() = default;
    std::string_view m_bytes;
    FT_Library m_library = nullptr;
    FT_Face m_face = nullptr;
    hb_font_t* m_hb_font = nullptr;
    unsigned m_units_per_em = 1000;
    std::vector<int> m_unicode_maps;  // indices of the face's Unicode character maps
    mutable std::unordered_map<char32_t, std::uint16_t> m_first_subtable;
};

// The three output fonts opened, in their fixed order.
struct OutputFaces {
    std::vector<FontFace> faces;
    static Result<OutputFaces> open();
    FontFace const& operator[](int index) const { return faces[static_cast<std::size_t>(index)]; }
};

}  // namespace tamsel::output
