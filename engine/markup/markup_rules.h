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

// The element of that name, or null.
MarkupElement const* find_markup_element(std::string_view name);

// The index of the attribute in `element.attributes`, or -1.
int find_markup_attribute(MarkupElement const& element, std::string_view name);

// The fault of a value under its rule: "Invalid text direction", the reference parser's
// message, "Invalid Strong's number"; nothing when the value is good.
std::optional<Error> check_markup_value(ValueRule rule, std::string_view value);

}  // namespace tamsel
