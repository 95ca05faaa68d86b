#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace tamsel::json {

// Untyped values keep object members in ascending byte order of key (std::map).
using Value = nlohmann::json;
// Typed records are written field by field in declaration order.
using Ordered = nlohmann::ordered_json;

enum class Duplicates {
    Refuse,    // "duplicate field `key`": the rule for typed records and files
    KeepLast,  // the later member wins, as untyped values read elsewhere do
};

// How deep arrays and objects may nest. Bounded so that hostile input cannot exhaust the
// stack; 128 levels is far beyond any document the program writes or reads.
inline constexpr std::size_t default_max_depth = 128;

struct ParseOptions {
    Duplicates duplicates = Duplicates::Refuse;
    std::size_t max_depth = default_max_depth;
};

// Strict JSON reading. Refuses a leading byte-order mark, trailing characters, invalid
// UTF-8, lone surrogates and nesting past the limit. Integers stay integers (unsigned when
// not negative) and numbers with a fraction or exponent are floats. Errors read like
// "expected value at line 1 column 1".
Result<Value> parse(std::string_view text, ParseOptions options = {});
// The same, keeping object members in the order of the text.
Result<Ordered> parse_ordered(std::string_view text, ParseOptions options = {});

// Compact: no spaces. Pretty: 2-space indent, "key": value. Invalid UTF-8 in strings is
// written as U+FFFD rather than failing.
std::string to_compact(Value const& value);
std::string to_compact(Ordered const& value);
std::string to_pretty(Value const& value);
std::string to_pretty(Ordered const& value);

// Appends `text` as a JSON string, escaped as the writers above escape it: the quotation
// mark, the backslash and control characters (\b \f \n \r \t, others as \u00XX); all else
// as it is. Invalid UTF-8 is written as U+FFFD. For replies written straight into text.
void append_string(std::string& out, std::string_view text);

// How a value is named in type errors: `string "3"`, "floating point `1.5`", "integer `-1`",
// "boolean `true`", "unit value" (null), "sequence", "map".
std::string describe(Value const& value);
std::string describe(Ordered const& value);

// Errors of typed reading, in the wording the front end shows.
Error invalid_type(std::string const& found, std::string_view expected);
Error invalid_value(std::string const& found, std::string_view expected);
Error missing_field(std::string_view field);
Error duplicate_field(std::string_view field);

// Typed reads of one value. Expected names: "a string", "a boolean", "u32", "u64", "i64".
// A number with a fraction is the wrong type for an integer; a whole number out of range
// is an invalid value.
Result<std::string> read_string(Value const& value);
Result<bool> read_bool(Value const& value);
Result<std::uint32_t> read_u32(Value const& value);
Result<std::uint64_t> read_u64(Value const& value);
Result<std::int64_t> read_i64(Value const& value);

// A sequence of strings: the wrong type is "a sequence" for the value and "a string" for an
// element, whichever comes first.
Result<std::vector<std::string>> read_strings(Value const& value);

}  // namespace tamsel::json
