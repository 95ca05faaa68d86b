#include "engine/markup/markup_rules.h"

#include "base/text.h"
#include "engine/reference/parsed_reference.h"

namespace tamsel {
namespace {

constexpr char const* direction_text = "Invalid text direction";
constexpr char const* strong_text = "Invalid Strong's number";

// Byte length of the white-space character at `offset` of `text`, or 0 when there is none.
std::size_t white_space_at(std::string_view text, std::size_t offset) {
    auto byte = static_cast<unsigned char>(text[offset]);
    if (byte < 0x80)
        return byte == ' ' || (byte >= 0x09 && byte <= 0x0D) ? 1 : 0;
    auto decoded = decode_utf8(text, offset);
    return decoded && is_white_space(decoded->code_point) ? decoded->length : 0;
}

}  // namespace

// Tokens separated by any white space, each "G" or "H" and one or more ASCII digits. Read
// in place: words have a "strong" list, and most verses many words.
bool is_strong_number_list(std::string_view value) {
    std::size_t token_length = 0;
    for (std::size_t offset = 0; offset < value.size();) {
        if (std::size_t space = white_space_at(value, offset)) {
            if (token_length == 1)
                return false;
            token_length = 0;
            offset += space;
            continue;
        }
        char c = value[offset];
        if (token_length == 0 ? c != 'G' && c != 'H' : c < '0' || c > '9')
            return false;
        ++token_length;
        ++offset;
    }
    return token_length != 1;
}

bool is_markup_target(std::string_view value) {
    return bool(ParsedReference::parse(value));
}

std::optional<Error> check_markup_value(ValueRule rule, std::string_view value) {
    switch (rule) {
        case ValueRule::None:
            return std::nullopt;
        case ValueRule::Direction:
            if (value == "ltr" || value == "rtl")
                return std::nullopt;
            return Error(direction_text);
        case ValueRule::Target:
            if (auto parsed = ParsedReference::parse(value); !parsed)
                return parsed.error();
            return std::nullopt;
        case ValueRule::Strong:
            if (is_strong_number_list(value))
                return std::nullopt;
            return Error(strong_text);
    }
    return std::nullopt;
}

}  // namespace tamsel
