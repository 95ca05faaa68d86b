#include "engine/markup/markup_rules.h"

#include "base/text.h"
#include "engine/reference/parsed_reference.h"

namespace tamsel {
namespace {

constexpr char const* direction_text = "Invalid text direction";
constexpr char const* strong_text = "Invalid Strong's number";

constexpr MarkupElement markup_elements[] = {
    {"b", {}},
    {"h", {}},
    {"i", {}},
    {"l", {}},
    {"p", {}},
    {"br", {}},
    {"sc", {}},
    {"red", {}},
    {"root", {}},
    {"w",
     {{{"strong", ValueRule::Strong}, {"morph", ValueRule::None}, {"lemma", ValueRule::None}}}},
    {"ref", {{{"target", ValueRule::Target}}}},
    {"note", {{{"marker", ValueRule::None}, {"kind", ValueRule::None}}}},
    {"foreign", {{{"lang", ValueRule::None}, {"dir", ValueRule::Direction}}}},
};

// Byte length of the white-space character at `offset` of `text`, or 0 when there is none.
std::size_t white_space_at(std::string_view text, std::size_t offset) {
    auto byte = static_cast<unsigned char>(text[offset]);
    if (byte < 0x80)
        return byte == ' ' || (byte >= 0x09 && byte <= 0x0D) ? 1 : 0;
    auto decoded = decode_utf8(text, offset);
    return decoded && is_white_space(decoded->code_point) ? decoded->length : 0;
}

// Tokens separated by any white space, each "G" or "H" and one or more ASCII digits. Read
// in place: words have a "strong" list, and most verses many words.
bool is_strong_list(std::string_view value) {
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

}  // namespace

MarkupElement const* find_markup_element(std::string_view name) {
    // Every tag of every fragment asks, so the name's length and one letter pick the only
    // entry it can be, and one comparison settles it.
    int candidate = -1;
    switch (name.size()) {
        case 1: {
            // Compared letter by letter: a library search for one of five letters costs a
            // call per tag.
            constexpr std::string_view letters = "bhilp";
            for (std::size_t index = 0; index < letters.size(); ++index)
                if (letters[index] == name[0])
                    candidate = static_cast<int>(index);
            if (name[0] == 'w')
                candidate = 9;
            break;
        }
        case 2:  // br, sc
            candidate = name[0] == 'b' ? 5 : 6;
            break;
        case 3:  // red, ref
            candidate = name[2] == 'd' ? 7 : 10;
            break;
        case 4:  // root, note
            candidate = name[0] == 'r' ? 8 : 11;
            break;
        case 7:  // foreign
            candidate = 12;
            break;
    }
    if (candidate < 0 || !same_name(markup_elements[candidate].name, name))
        return nullptr;
    return &markup_elements[candidate];
}

int find_markup_attribute(MarkupElement const& element, std::string_view name) {
    for (std::size_t index = 0; index < element.attributes.size(); ++index)
        if (!element.attributes[index].name.empty() &&
            same_name(element.attributes[index].name, name))
            return static_cast<int>(index);
    return -1;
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
            if (is_strong_list(value))
                return std::nullopt;
            return Error(strong_text);
    }
    return std::nullopt;
}

}  // namespace tamsel
