/*
 * Opens a font held in memory through two libraries at once and answers questions about it in font
 * units. FontFace::open sets up the FreeType face first, notes which of its character maps are
 * Unicode, then builds a HarfBuzz font over the same bytes; the accessors rely on that set-up
 * having succeeded. FreeType keeps changeable state behind the const methods: the selected
 * character map, and the one glyph slot that outline() loads into. OutputFaces::open does the same
 * for each output font, and the resulting order gives the index by which a face is picked.
 */
#include "engine/output/font_face.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include <hb-ft.h>
#include <hb.h>

#include "engine/output/output_fonts.h"

namespace tamsel::output {

namespace {

// Collects one glyph's path while FreeType calls the four functions below with this builder as
// their user pointer. `current` holds the last point reached, which conic_to needs because
// FreeType passes it only the control point and the end point.
struct OutlineBuilder {
    std::vector<PathSegment> segments;
    Point current;
    bool open = false;

    // FreeType reports no end of a contour, so move_to closes the previous contour and outline()
    // closes the last one. `open` keeps the first Move from being preceded by a Close.
    void close() {
        if (open)
            segments.push_back({PathSegment::Kind::Close, {}});
        open = false;
    }
};

Point to_point(FT_Vector const* vector) {
    return {static_cast<double>(vector->x), static_cast<double>(vector->y)};
}

int move_to(FT_Vector const* to, void* user) {
    auto* builder = static_cast<OutlineBuilder*>(user);
    builder->close();
    builder->current = to_point(to);
    builder->segments.push_back({PathSegment::Kind::Move, {builder->current}});
    builder->open = true;
    // Zero tells FT_Outline_Decompose to go on; any other value would stop it and make outline()
    // return nothing.
    return 0;
}

int line_to(FT_Vector const* to, void* user) {
    auto* builder = static_cast<OutlineBuilder*>(user);
    builder->current = to_point(to);
    builder->segments.push_back({PathSegment::Kind::Line, {builder->current}});
    return 0;
}

// A quadratic segment as the cubic that draws the same curve: each control point lies two
// thirds of the way from an end point to the quadratic control point.
int conic_to(FT_Vector const* control, FT_Vector const* to, void* user) {
    auto* builder = static_cast<OutlineBuilder*>(user);
    Point const from = builder->current, quad = to_point(control), end = to_point(to);
    // From (0,0) to (60,0) with the quadratic control point (30,60), the cubic control points
    // become (20,40) and (40,40).
    Point const first{from.x + 2.0 / 3.0 * (quad.x - from.x),
                      from.y + 2.0 / 3.0 * (quad.y - from.y)};
    Point const second{end.x + 2.0 / 3.0 * (quad.x - end.x), end.y + 2.0 / 3.0 * (quad.y - end.y)};
    builder->segments.push_back({PathSegment::Kind::Cubic, {first, second, end}});
    builder->current = end;
    return 0;
}

int cubic_to(FT_Vector const* first, FT_Vector const* second, FT_Vector const* to, void* user) {
    auto* builder = static_cast<OutlineBuilder*>(user);
    builder->current = to_point(to);
    builder->segments.push_back(
        {PathSegment::Kind::Cubic, {to_point(first), to_point(second), builder->current}});
    return 0;
}

// Platform 0 is Unicode itself; platform 3 is Windows, where encoding 1 covers the Basic
// Multilingual Plane and 10 the full range. A Windows symbol map (encoding 0) is therefore left
// out.
bool is_unicode_map(FT_CharMap map) {
    return map->platform_id == 0 ||
           (map->platform_id == 3 && (map->encoding_id == 1 || map->encoding_id == 10));
}

}  // namespace

Result<FontFace> FontFace::open(std::string_view bytes) {
    FontFace face;
    face.m_bytes = bytes;
    // Each handle goes into `face` as soon as it exists, so an early return releases whatever was
    // already opened through the destructor.
    if (FT_Init_FreeType(&face.m_library) != 0)
        return failure("cannot start the font reader");
    if (FT_New_Memory_Face(face.m_library, reinterpret_cast<FT_Byte const*>(bytes.data()),
                           static_cast<FT_Long>(bytes.size()), 0, &face.m_face) != 0)
        return failure("cannot read a font file");
    // An em size of 0 is replaced by 1000, because callers divide by this value when scaling
    // outlines.
    face.m_units_per_em = face.m_face->units_per_EM ? face.m_face->units_per_EM : 1000;
    for (int index = 0; index < face.m_face->num_charmaps; ++index) {
        if (is_unicode_map(face.m_face->charmaps[index]))
            face.m_unicode_maps.push_back(index);
    }
    if (!face.m_unicode_maps.empty())
        FT_Set_Charmap(face.m_face, face.m_face->charmaps[face.m_unicode_maps.front()]);
    // HarfBuzz objects are reference counted: the references to the blob and the face can be
    // dropped at once, since the font keeps its face and the face keeps its blob. The blob points
    // at `bytes` without copying them.
    hb_blob_t* blob = hb_blob_create(bytes.data(), static_cast<unsigned>(bytes.size()),
                                     HB_MEMORY_MODE_READONLY, nullptr, nullptr);
    hb_face_t* hb_face = hb_face_create(blob, 0);
    hb_blob_destroy(blob);
    face.m_hb_font = hb_font_create(hb_face);
    hb_face_destroy(hb_face);
    // Positions come back in font units; the layout divides by units per em.
    hb_font_set_scale(face.m_hb_font, static_cast<int>(face.m_units_per_em),
                      static_cast<int>(face.m_units_per_em));
    return face;
}

FontFace::~FontFace() {
    if (m_hb_font)
        hb_font_destroy(m_hb_font);
    if (m_face)
        FT_Done_Face(m_face);
    if (m_library)
        FT_Done_FreeType(m_library);
}

// The handles are set to null in `other`, so its destructor releases nothing. A moved-from face
// may be destroyed or assigned to, but its metrics methods would read through a null m_face.
FontFace::FontFace(FontFace&& other) noexcept
    : m_bytes(other.m_bytes),
      m_library(std::exchange(other.m_library, nullptr)),
      m_face(std::exchange(other.m_face, nullptr)),
      m_hb_font(std::exchange(other.m_hb_font, nullptr)),
      m_units_per_em(other.m_units_per_em),
      m_unicode_maps(std::move(other.m_unicode_maps)),
      m_first_subtable(std::move(other.m_first_subtable)) {}

FontFace& FontFace::operator=(FontFace&& other) noexcept {
    // The old handles are released by the destructor and the object is rebuilt in place by the
    // move constructor. Without this check, self-assignment would free the handles and then move
    // from the destroyed object.
    if (this != &other) {
        this->~FontFace();
        new (this) FontFace(std::move(other));
    }
    return *this;
}

int FontFace::ascender() const {
    return m_face->ascender;
}

int FontFace::descender() const {
    return m_face->descender;
}

int FontFace::cap_height() const {
    // The OS/2 table has sCapHeight only from version 2 on. Failing that, seven tenths of the
    // ascender is used, in whole units: 1069 gives 748.
    auto const* os2 = static_cast<TT_OS2 const*>(FT_Get_Sfnt_Table(m_face, FT_SFNT_OS2));
    if (os2 && os2->version >= 2 && os2->sCapHeight > 0)
        return os2->sCapHeight;
    return m_face->ascender * 7 / 10;
}

FontFace::Box FontFace::bounding_box() const {
    auto const& box = m_face->bbox;
    return {static_cast<int>(box.xMin), static_cast<int>(box.yMin), static_cast<int>(box.xMax),
            static_cast<int>(box.yMax)};
}

std::string FontFace::postscript_name() const {
    char const* name = FT_Get_Postscript_Name(m_face);
    return name ? name : "Font";
}

int FontFace::advance(std::uint16_t glyph) const {
    return hb_font_get_glyph_h_advance(m_hb_font, glyph);
}

std::uint16_t FontFace::glyph_count() const {
    return static_cast<std::uint16_t>(m_face->num_glyphs);
}

std::uint16_t FontFace::nominal_glyph(char32_t character) const {
    hb_codepoint_t glyph = 0;
    if (!hb_font_get_nominal_glyph(m_hb_font, character, &glyph))
        return 0;
    return static_cast<std::uint16_t>(glyph);
}

std::uint16_t FontFace::first_subtable_glyph(char32_t character) const {
    // Misses are remembered as 0 as well, so a character is searched for in the maps only once per
    // face.
    if (auto found = m_first_subtable.find(character); found != m_first_subtable.end())
        return found->second;
    std::uint16_t glyph = 0;
    for (int index : m_unicode_maps) {
        FT_Set_Charmap(m_face, m_face->charmaps[index]);
        if (FT_UInt mapped = FT_Get_Char_Index(m_face, character)) {
            glyph = static_cast<std::uint16_t>(mapped);
            break;
        }
    }
    // The search changes the face's selected map, so the first Unicode map, the one open()
    // selected, is put back.
    if (!m_unicode_maps.empty())
        FT_Set_Charmap(m_face, m_face->charmaps[m_unicode_maps.front()]);
    m_first_subtable.emplace(character, glyph);
    return glyph;
}

std::string FontFace::glyph_name(std::uint16_t glyph) const {
    if (!FT_HAS_GLYPH_NAMES(m_face))
        return {};
    char name[64] = {};
    if (FT_Get_Glyph_Name(m_face, glyph, name, sizeof name) != 0)
        return {};
    return name;
}

std::optional<std::vector<PathSegment>> FontFace::outline(std::uint16_t glyph) const {
    if (FT_Load_Glyph(m_face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) !=
        0)
        return std::nullopt;
    FT_Outline* outline = &m_face->glyph->outline;
    if (m_face->glyph->format != FT_GLYPH_FORMAT_OUTLINE || outline->n_contours <= 0)
        return std::nullopt;
    // The two zeros are shift and delta: coordinates arrive unchanged, in the font units that
    // FT_LOAD_NO_SCALE leaves them in.
    FT_Outline_Funcs const funcs{move_to, line_to, conic_to, cubic_to, 0, 0};
    OutlineBuilder builder;
    if (FT_Outline_Decompose(outline, &funcs, &builder) != 0)
        return std::nullopt;
    builder.close();
    return std::move(builder.segments);
}

Result<OutputFaces> OutputFaces::open() {
    OutputFaces out;
    for (auto const& font : output_fonts())
        out.faces.push_back(
            TRY(with_context(FontFace::open(font.bytes), std::string(font.family))));
    return out;
}

}  // namespace tamsel::output
