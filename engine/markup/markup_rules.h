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

// The element of that name, or null.
MarkupElement const* find_markup_element(std::string_view name);

// The index of the attribute in `element.attributes`, or -1.
int find_markup_attribute(MarkupElement const& element, std::string_view name);

// The fault of a value under its rule: "Invalid text direction", the reference parser's
// message, "Invalid Strong's number"; nothing when the value is good.
std::optional<Error> check_markup_value(ValueRule rule, std::string_view value);

}  // namespace tamsel
