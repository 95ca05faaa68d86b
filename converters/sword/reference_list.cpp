#include "converters/sword/reference_list.h"

#include <unicode/uchar.h>

#include "base/text.h"
#include "converters/sword/book_names.h"
#include "engine/markup/stored_markup.h"
#include "engine/reference/parsed_reference.h"

namespace tamsel::sword {
namespace {

constexpr std::string_view open_tag = "<scripref>";
constexpr std::string_view close_tag = "</scripref>";

bool is_ascii_digit(char c) {
    return c >= '0' && c <= '9';
}

bool has_letter(std::string_view text) {
    for (std::size_t offset = 0; offset < text.size();) {
        auto const decoded = decode_utf8(text, offset);
        if (!decoded)
            return false;
        if (u_isUAlphabetic(static_cast<UChar32>(decoded->code_point)))
            return true;
        offset += decoded->length;
    }
    return false;
}

// The reference that a piece of a list stands for, in the context of the pieces before it:
// a bare verse or verse range («7», «5-7») is in the current chapter, a chapter and verse
// («3:5») in the current book, anything else names its own book.
std::string reference_text(std::string_view piece, ReferenceContext const& context) {
    bool const verses_only = piece.find_first_not_of("-0123456789") == std::string_view::npos;
    std::string text;
    if (verses_only)
        text = context.book + " " + std::to_string(context.chapter) + ":" + std::string(piece);
    else if (is_ascii_digit(piece.front()) && piece.find(':') != std::string_view::npos &&
             !has_letter(piece))
        text = context.book + " " + std::string(piece);
    else
        text = std::string(piece);
    // In these modules "Jud" is Judges, while the reference parser reads it as Jude.
    if (text.starts_with("Jud "))
        text.replace(0, 4, "JDG ");
    return text;
}

// Where `needle` (lower case, beginning with "<") first stands in `text` at or after `from`,
// ignoring ASCII case; npos when nowhere. Records are long and tags are few, so only the
// "<" are looked at.
std::size_t find_ignoring_ascii_case(std::string_view text, std::string_view needle,
                                     std::size_t from) {
    for (auto at = text.find('<', from); at != std::string_view::npos;
         at = text.find('<', at + 1)) {
        if (starts_with_ignoring_ascii_case(text.substr(at), needle))
            return at;
    }
    return std::string_view::npos;
}

void expand_list(std::string_view content, ReferenceContext context, std::string& out) {
    std::size_t start = 0;
    while (start < content.size()) {
        auto const delimiter = content.find_first_of(",;", start);
        auto const end = delimiter == std::string_view::npos ? content.size() : delimiter + 1;
        auto const piece = content.substr(start, end - start);
        start = end;

        auto const body_end = piece.find_last_not_of(",;");
        auto const body = piece.substr(0, body_end == std::string_view::npos ? 0 : body_end + 1);
        auto const tail = piece.substr(body.size());
        auto const text = reference_text(trim(body), context);
        auto const parsed = ParsedReference::parse(text);
        if (!parsed) {
            out += body;
            out += tail;
            continue;
        }
        context = ReferenceContext{.book = parsed->book, .chapter = parsed->chapter};
        out += "<scripRef passage=\"";
        out += escape_markup(normalise_target(text).value_or(""));
        out += "\">";
        out += body;
        out += "</scripRef>";
        out += tail;
    }
}

}  // namespace

std::string expand_bare_scriprefs(std::string_view text, ReferenceContext const& context) {
    std::string out;
    std::size_t cursor = 0;
    while (true) {
        auto const open = find_ignoring_ascii_case(text, open_tag, cursor);
        auto const close = open == std::string_view::npos
                               ? open
                               : find_ignoring_ascii_case(text, close_tag, open + open_tag.size());
        if (close == std::string_view::npos) {
            out += text.substr(cursor);
            return out;
        }
        out += text.substr(cursor, open - cursor);
        auto const content_start = open + open_tag.size();
        expand_list(text.substr(content_start, close - content_start), context, out);
        cursor = close + close_tag.size();
    }
}

}  // namespace tamsel::sword
