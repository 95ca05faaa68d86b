#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "base/error.h"

namespace tamsel {

// The closed set of stored markup: which elements may stand, which attributes each may
// carry, and what a value must look like. The validator and the quick check both read it.

enum class ValueRule { None, Direction, Target, Strong };

struct MarkupAttribute {
    std::string_view name;
    ValueRule rule;
};

struct MarkupElement {
    std::string_view name;
    std::array<MarkupAttribute, 3> attributes;  // unused slots have an empty name
};

// Whether two names are the same, compared in place: the markup's names are a few letters
// long, and every tag of every fragment compares several, where a library call would cost
// more than the comparison.
inline bool same_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t index = 0; index < a.size(); ++index)
        if (a[index] != b[index])
            return false;
    return true;
}

// The set itself: kept here, so that the lookups below are compiled into the scanners
// that make them on every tag of every fragment.
inline constexpr MarkupElement markup_elements[] = {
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

// The element of that name, or null.
inline MarkupElement const* find_markup_element(std::string_view name) {
    // The name's length and one letter pick the only entry it can be, and one comparison
    // settles it.
    int candidate = -1;
    switch (name.size()) {
        case 1:
            switch (name[0]) {
                case 'b':
                    candidate = 0;
                    break;
                case 'h':
                    candidate = 1;
                    break;
                case 'i':
                    candidate = 2;
                    break;
                case 'l':
                    candidate = 3;
                    break;
                case 'p':
                    candidate = 4;
                    break;
                case 'w':
                    candidate = 9;
                    break;
            }
            break;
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

// The index of the attribute in `element.attributes`, or -1.
inline int find_markup_attribute(MarkupElement const& element, std::string_view name) {
    for (std::size_t index = 0; index < element.attributes.size(); ++index)
        if (!element.attributes[index].name.empty() &&
            same_name(element.attributes[index].name, name))
            return static_cast<int>(index);
    return -1;
}

// The fault of a value under its rule: "Invalid text direction", the reference parser's
// message, "Invalid Strong's number"; nothing when the value is good.
std::optional<Error> check_markup_value(ValueRule rule, std::string_view value);

// Whether `value` is good under its rule, as check_markup_value answers, without building
// its fault. A "strong" list of ASCII is read here; the rest goes to the functions below.
bool is_strong_number_list(std::string_view value);
bool is_markup_target(std::string_view value);
inline bool is_good_markup_value(ValueRule rule, std::string_view value) {
    switch (rule) {
        case ValueRule::None:
            return true;
        case ValueRule::Direction:
            return value == "ltr" || value == "rtl";
        case ValueRule::Target:
            return is_markup_target(value);
        case ValueRule::Strong: {
            // Tokens of "G" or "H" and one or more digits, between spaces.
            std::size_t token_length = 0;
            for (char c : value) {
                if (c == ' ') {
                    if (token_length == 1)
                        return false;
                    token_length = 0;
                } else if (token_length == 0 ? c == 'G' || c == 'H' : c >= '0' && c <= '9') {
                    ++token_length;
                } else {
                    // Other white space, or a fault: the full reading says which.
                    return is_strong_number_list(value);
                }
            }
            return token_length != 1;
        }
    }
    return true;
}

}  // namespace tamsel
