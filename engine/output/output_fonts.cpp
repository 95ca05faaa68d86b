/*
 * Embeds three font files in the program and offers them as views with their family names. The
 * macro emits the bytes and declares the symbols around them, and output_fonts() pairs those
 * symbols with the names.
 */
#include "engine/output/output_fonts.h"

// The font files are laid into read-only data by the assembler, byte for byte, between a
// start and an end symbol. The paths come from the build (fonts-noto-core).
#define TAMSEL_EMBED_FONT(name, path)                   \
    __asm__(                                            \
        ".section .rodata\n"                            \
        ".balign 16\n"                                  \
        ".type tamsel_font_" #name                      \
        "_start, @object\n"                             \
        "tamsel_font_" #name                            \
        "_start:\n"                                     \
        ".incbin \"" path                               \
        "\"\n"                                          \
        "tamsel_font_" #name                            \
        "_end:\n"                                       \
        ".previous\n");                                 \
    extern "C" char const tamsel_font_##name##_start[]; \
    extern "C" char const tamsel_font_##name##_end[];

// Each path must expand to a string literal, because it is joined to the assembler text at compile
// time.
TAMSEL_EMBED_FONT(latin, TAMSEL_FONT_LATIN)
TAMSEL_EMBED_FONT(hebrew, TAMSEL_FONT_HEBREW)
TAMSEL_EMBED_FONT(syriac, TAMSEL_FONT_SYRIAC)

namespace tamsel::output {

namespace {

// The length is the distance between the two symbols, so no size has to be kept in step with the
// font file.
std::string_view embedded(char const* start, char const* end) {
    return {start, static_cast<std::size_t>(end - start)};
}

}  // namespace

// The order is relied on elsewhere: OutputFaces opens the faces in it, and the ODT run styles are
// numbered by it.
std::array<OutputFont, 3> const& output_fonts() {
    static std::array<OutputFont, 3> const fonts{{
        {"Noto Sans", embedded(tamsel_font_latin_start, tamsel_font_latin_end)},
        {"Noto Sans Hebrew", embedded(tamsel_font_hebrew_start, tamsel_font_hebrew_end)},
        {"Noto Sans Syriac", embedded(tamsel_font_syriac_start, tamsel_font_syriac_end)},
    }};
    return fonts;
}

}  // namespace tamsel::output
