#include "engine/markup/markup_rules.h"

#include <algorithm>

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

// Tokens separated by any white space, each "G" or "H" and one or more ASCII digits.
bool is_strong_list(std::string_view value) {
    for (auto token : split_words(value)) {
        if (token.size() < 2 || (token[0] != 'G' && token[0] != 'H'))
            return false;
        if (!std::all_of(token.begin() + 1, token.end(),
                         [](char c) { return c >= '0' && c <= '9'; }))
            return false;
    }
    return true;
}

}  // namespace

MarkupElement const* find_markup_element(std::string_view name) {
    for (auto const& element : markup_elements)
        if (element.name == name)
            return &element;
    return nullptr;
}

int find_markup_attribute(MarkupElement const& element, std::string_view name) {
    for (std::size_t index = 0; index < element.attributes.size(); ++index)
        if (!element.attributes[index].name.empty() && element.attributes[index].name == name)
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
