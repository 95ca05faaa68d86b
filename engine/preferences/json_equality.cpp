/*
 * Compares two JSON trees by walking them together and stops at the first difference. Integers are
 * settled before the type check, since nlohmann gives signed and unsigned numbers different types.
 */
#include "engine/preferences/json_equality.h"

#include <cstdint>

namespace tamsel {

bool json_values_equal(json::Value const& a, json::Value const& b) {
    if (a.is_number_integer() && b.is_number_integer()) {
        // Unsigned and signed integers are one kind, compared by value.
        bool a_negative = !a.is_number_unsigned() && a.get<std::int64_t>() < 0;
        bool b_negative = !b.is_number_unsigned() && b.get<std::int64_t>() < 0;
        // Past this test both are zero or more, so reading them as unsigned is exact. Without it,
        // -1 would equal 18446744073709551615.
        if (a_negative || b_negative)
            return a_negative && b_negative && a.get<std::int64_t>() == b.get<std::int64_t>();
        return a.get<std::uint64_t>() == b.get<std::uint64_t>();
    }
    if (a.type() != b.type())
        return false;
    if (a.is_array()) {
        if (a.size() != b.size())
            return false;
        for (std::size_t index = 0; index < a.size(); ++index) {
            if (!json_values_equal(a[index], b[index]))
                return false;
        }
        return true;
    }
    if (a.is_object()) {
        if (a.size() != b.size())
            return false;
        // With equal sizes and unique keys, finding each key of a in b is enough.
        for (auto const& [key, value] : a.items()) {
            auto found = b.find(key);
            if (found == b.end() || !json_values_equal(value, *found))
                return false;
        }
        return true;
    }
    return a == b;
}

}  // namespace tamsel
