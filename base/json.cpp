/*
 * Reads JSON text into nlohmann values, writes values back as text, and converts single values to
 * C++ types with errors worded for the user. Reading goes through Reader, which walks the text
 * once with a single offset and stops at the first fault, reported at that offset. Writing has two
 * routes: dump() for whole values, and append_string() for one string added to a text under
 * construction. The read_* functions convert nothing loosely: a value of another type is refused
 * with a message built from describe().
 */
#include "base/json.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/text.h"

namespace tamsel::json {
namespace {

// A recursive-descent reader of our own: nlohmann's reader keeps the last of two repeated
// keys, accepts a byte-order mark and has no depth limit, and all three matter here.
template <typename Json>
class Reader {
  public:
    // Only a view of the text is kept, so the text must outlive the reader.
    Reader(std::string_view text, ParseOptions options) : m_text(text), m_options(options) {}

    // Reads exactly one value with optional white space around it; anything left over, as in "1
    // 2", is an error.
    Result<Json> parse_document() {
        skip_space();
        Json value = TRY(parse_value(0));
        skip_space();
        if (m_offset < m_text.size())
            return fail("trailing characters");
        return value;
    }

  private:
    // Builds the error for the byte at m_offset, so callers move the offset to the byte to blame
    // before calling. The text is rescanned from its start, which costs nothing until a fault
    // occurs.
    std::unexpected<Error> fail(std::string_view message) const {
        // Lines and columns count from 1; the column is the byte position in its line.
        std::size_t line = 1, column = 0;
        // The faulty byte itself is counted, which makes columns start at 1: the "]" of "[1,]" is
        // at offset 3, so four bytes are scanned and column 4 is reported. At the end of the text
        // the last byte's position is given.
        std::size_t end = std::min(m_offset + 1, m_text.size());
        for (std::size_t i = 0; i < end; ++i) {
            if (m_text[i] == '\n') {
                ++line;
                column = 0;
            } else {
                ++column;
            }
        }
        return failure(std::string(message) + " at line " + std::to_string(line) + " column " +
                       std::to_string(column));
    }

    bool at_end() const { return m_offset >= m_text.size(); }
    // Does no bounds check; at_end() must be false before each call.
    char peek() const { return m_text[m_offset]; }

    void skip_space() {
        while (!at_end()) {
            char c = peek();
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
                break;
            ++m_offset;
        }
    }

    // Expects white space to be skipped already and picks the reader by the first byte. `depth` is
    // the number of containers around the value; an array or object counts itself as well, so the
    // outermost one has depth 1.
    Result<Json> parse_value(std::size_t depth) {
        if (at_end())
            return fail("EOF while parsing a value");
        switch (peek()) {
            case '{':
                return parse_object(depth + 1);
            case '[':
                return parse_array(depth + 1);
            case '"': {
                std::string text = TRY(parse_string());
                return Json(std::move(text));
            }
            case 't':
                TRY(expect_word("true"));
                return Json(true);
            case 'f':
                TRY(expect_word("false"));
                return Json(false);
            case 'n':
                TRY(expect_word("null"));
                return Json(nullptr);
            default:
                if (peek() == '-' || (peek() >= '0' && peek() <= '9'))
                    return parse_number();
                return fail("expected value");
        }
    }

    // Moves past the letters one by one, so a mismatch is reported at the first wrong letter. What
    // follows the word is left to the caller: "truex" passes here and is refused there.
    Result<void> expect_word(std::string_view word) {
        for (char c : word) {
            if (at_end())
                return fail("EOF while parsing a value");
            if (peek() != c)
                return fail("expected ident");
            ++m_offset;
        }
        return {};
    }

    // Checks the JSON grammar by hand first, because from_chars also accepts forms that JSON
    // forbids, such as "01" or "1.". The checked span is then converted in one piece.
    Result<Json> parse_number() {
        std::size_t start = m_offset;
        bool negative = false;
        bool is_float = false;
        if (peek() == '-') {
            negative = true;
            ++m_offset;
        }
        if (at_end())
            return fail("EOF while parsing a value");
        if (peek() == '0') {
            // A leading zero must stand alone before the point or exponent: "0.5" is accepted,
            // "05" is refused at the 5.
            ++m_offset;
            if (!at_end() && peek() >= '0' && peek() <= '9')
                return fail("invalid number");
        } else if (peek() >= '1' && peek() <= '9') {
            while (!at_end() && peek() >= '0' && peek() <= '9')
                ++m_offset;
        } else {
            return fail("invalid number");
        }
        if (!at_end() && peek() == '.') {
            is_float = true;
            ++m_offset;
            if (at_end())
                return fail("EOF while parsing a value");
            if (!(peek() >= '0' && peek() <= '9'))
                return fail("invalid number");
            while (!at_end() && peek() >= '0' && peek() <= '9')
                ++m_offset;
        }
        if (!at_end() && (peek() == 'e' || peek() == 'E')) {
            // An exponent makes the number a float even when its value is whole, so "1e2" is later
            // refused by read_u32.
            is_float = true;
            ++m_offset;
            if (!at_end() && (peek() == '+' || peek() == '-'))
                ++m_offset;
            if (at_end())
                return fail("EOF while parsing a value");
            if (!(peek() >= '0' && peek() <= '9'))
                return fail("invalid number");
            while (!at_end() && peek() >= '0' && peek() <= '9')
                ++m_offset;
        }
        std::string_view digits = m_text.substr(start, m_offset - start);
        char const* first = digits.data();
        char const* last = digits.data() + digits.size();
        // Negative whole numbers are stored as signed and the others as unsigned, so that the
        // whole range up to 18446744073709551615 is kept exactly. read_integer handles both kinds.
        // "-0" becomes the signed integer 0.
        if (!is_float) {
            if (negative) {
                std::int64_t value;
                auto [end, error] = std::from_chars(first, last, value);
                if (error == std::errc() && end == last)
                    return Json(value);
            } else {
                std::uint64_t value;
                auto [end, error] = std::from_chars(first, last, value);
                if (error == std::errc() && end == last)
                    return Json(value);
            }
            // Whole numbers beyond 64 bits are read as floats.
        }
        double value;
        auto [end, error] = std::from_chars(first, last, value);
        // Reached by floats and by whole numbers too large for 64 bits: 18446744073709551616
        // becomes a float, while 1e400 fits no double and is refused.
        if (error != std::errc() || end != last || !std::isfinite(value))
            return fail("number out of range");
        return Json(value);
    }

    Result<unsigned> parse_hex4() {
        unsigned value = 0;
        for (int i = 0; i < 4; ++i) {
            if (at_end())
                return fail("EOF while parsing a string");
            char c = peek();
            unsigned digit;
            if (c >= '0' && c <= '9')
                digit = static_cast<unsigned>(c - '0');
            else if (c >= 'a' && c <= 'f')
                digit = static_cast<unsigned>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                digit = static_cast<unsigned>(c - 'A' + 10);
            else
                return fail("invalid escape");
            value = value * 16 + digit;
            ++m_offset;
        }
        return value;
    }

    // Reads a string value or an object key, starting on its opening quote, and returns the text
    // with its escapes resolved. On success the offset is just behind the closing quote.
    Result<std::string> parse_string() {
        ++m_offset;  // the opening quote
        std::string out;
        while (true) {
            if (at_end())
                return fail("EOF while parsing a string");
            // Unsigned, because where char is signed the bytes from 0x80 up would be negative and
            // pass for control characters below.
            unsigned char c = static_cast<unsigned char>(peek());
            if (c == '"') {
                ++m_offset;
                return out;
            }
            if (c < 0x20)
                return fail("control character (\\u0000-\\u001F) found while parsing a string");
            if (c == '\\') {
                ++m_offset;
                if (at_end())
                    return fail("EOF while parsing a string");
                char escape = peek();
                ++m_offset;
                switch (escape) {
                    case '"':
                        out.push_back('"');
                        break;
                    case '\\':
                        out.push_back('\\');
                        break;
                    case '/':
                        out.push_back('/');
                        break;
                    case 'b':
                        out.push_back('\b');
                        break;
                    case 'f':
                        out.push_back('\f');
                        break;
                    case 'n':
                        out.push_back('\n');
                        break;
                    case 'r':
                        out.push_back('\r');
                        break;
                    case 't':
                        out.push_back('\t');
                        break;
                    case 'u': {
                        unsigned unit = TRY(parse_hex4());
                        char32_t code_point = unit;
                        // Faults of an escape are reported at its last digit.
                        if (unit >= 0xDC00 && unit <= 0xDFFF) {
                            --m_offset;
                            return fail("lone leading surrogate in hex escape");
                        }
                        if (unit >= 0xD800 && unit <= 0xDBFF) {
                            if (m_offset + 1 >= m_text.size() || m_text[m_offset] != '\\' ||
                                m_text[m_offset + 1] != 'u') {
                                --m_offset;
                                return fail("unexpected end of hex escape");
                            }
                            m_offset += 2;
                            unsigned low = TRY(parse_hex4());
                            if (low < 0xDC00 || low > 0xDFFF) {
                                --m_offset;
                                return fail("lone leading surrogate in hex escape");
                            }
                            code_point = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                        }
                        append_utf8(out, code_point);
                        break;
                    }
                    default:
                        // The offset is already past the escape letter; stepping back reports the
                        // error at that letter.
                        --m_offset;
                        return fail("invalid escape");
                }
                continue;
            }
            if (c < 0x80) {
                out.push_back(static_cast<char>(c));
                ++m_offset;
                continue;
            }
            // Decoding serves as the check and gives the sequence's length; the original bytes are
            // then copied unchanged.
            auto decoded = decode_utf8(m_text, m_offset);
            if (!decoded)
                return fail("invalid unicode code point");
            out.append(m_text.substr(m_offset, decoded->length));
            m_offset += decoded->length;
        }
    }

    // Starts on the "[" and ends just behind the matching "]". The depth is checked before
    // anything is consumed, which bounds the recursion and reports the error at the bracket. With
    // max_depth 2, "[[1]]" is read and "[[[1]]]" is refused at its third bracket.
    Result<Json> parse_array(std::size_t depth) {
        if (depth > m_options.max_depth)
            return fail("recursion limit exceeded");
        ++m_offset;
        Json array = Json::array();
        skip_space();
        if (at_end())
            return fail("EOF while parsing a list");
        if (peek() == ']') {
            ++m_offset;
            return array;
        }
        while (true) {
            skip_space();
            // The empty array has been dealt with above, so a "]" here can only follow a comma.
            // When the text ends after the comma, parse_value reports it.
            if (!at_end() && peek() == ']')
                return fail("trailing comma");
            array.push_back(TRY(parse_value(depth)));
            skip_space();
            if (at_end())
                return fail("EOF while parsing a list");
            if (peek() == ',') {
                ++m_offset;
                continue;
            }
            if (peek() == ']') {
                ++m_offset;
                return array;
            }
            return fail("expected `,` or `]`");
        }
    }

    Result<Json> parse_object(std::size_t depth) {
        if (depth > m_options.max_depth)
            return fail("recursion limit exceeded");
        ++m_offset;
        Json object = Json::object();
        skip_space();
        if (at_end())
            return fail("EOF while parsing an object");
        if (peek() == '}') {
            ++m_offset;
            return object;
        }
        while (true) {
            skip_space();
            if (at_end())
                return fail("EOF while parsing an object");
            if (peek() == '}')
                return fail("trailing comma");
            if (peek() != '"')
                return fail("key must be a string");
            // Kept so that a duplicate can be reported at its key, although by then the value has
            // been read too. A fault inside that value is therefore reported before the duplicate.
            std::size_t key_offset = m_offset;
            std::string key = TRY(parse_string());
            skip_space();
            if (at_end())
                return fail("EOF while parsing an object");
            if (peek() != ':')
                return fail("expected `:`");
            ++m_offset;
            skip_space();
            Json value = TRY(parse_value(depth));
            if (object.contains(key)) {
                if (m_options.duplicates == Duplicates::Refuse) {
                    m_offset = key_offset;
                    return fail("duplicate field `" + key + "`");
                }
                // Under the other policy the last value wins. It is assigned, since emplace would
                // leave an existing entry as it is.
                object[key] = std::move(value);
            } else {
                object.emplace(std::move(key), std::move(value));
            }
            skip_space();
            if (at_end())
                return fail("EOF while parsing an object");
            if (peek() == ',') {
                ++m_offset;
                continue;
            }
            if (peek() == '}') {
                ++m_offset;
                return object;
            }
            return fail("expected `,` or `}`");
        }
    }

    std::string_view m_text;
    ParseOptions m_options;
    std::size_t m_offset = 0;
};

template <typename Json>
std::string dump(Json const& value, int indent) {
    return value.dump(indent, ' ', false, nlohmann::detail::error_handler_t::replace);
}

// Keeps a float recognizable in messages by giving it ".0" when it has neither point nor exponent.
// The "n" in the search covers "null", which nlohmann writes for infinities and NaN, so that no
// suffix is added to it.
std::string float_text(double value) {
    std::string text = Value(value).dump();
    if (text.find_first_of(".eEn") == std::string::npos)
        text += ".0";
    return text;
}

// Names the value's kind for error messages, with its content for scalars: 5 becomes "integer
// `5`". Arrays and objects are only named, which keeps the message short however large they are.
template <typename Json>
std::string describe_value(Json const& value) {
    switch (value.type()) {
        case nlohmann::detail::value_t::null:
            return "unit value";
        case nlohmann::detail::value_t::boolean:
            return std::string("boolean `") + (value.template get<bool>() ? "true" : "false") + "`";
        case nlohmann::detail::value_t::number_unsigned:
            return "integer `" + std::to_string(value.template get<std::uint64_t>()) + "`";
        case nlohmann::detail::value_t::number_integer:
            return "integer `" + std::to_string(value.template get<std::int64_t>()) + "`";
        case nlohmann::detail::value_t::number_float:
            return "floating point `" + float_text(value.template get<double>()) + "`";
        case nlohmann::detail::value_t::string:
            return "string " + debug_quoted(value.template get_ref<std::string const&>());
        case nlohmann::detail::value_t::array:
            return "sequence";
        case nlohmann::detail::value_t::object:
            return "map";
        default:
            return "value";
    }
}

}  // namespace

Result<Value> parse(std::string_view text, ParseOptions options) {
    return Reader<Value>(text, options).parse_document();
}

Result<Ordered> parse_ordered(std::string_view text, ParseOptions options) {
    return Reader<Ordered>(text, options).parse_document();
}

std::string to_compact(Value const& value) {
    return dump(value, -1);
}
std::string to_compact(Ordered const& value) {
    return dump(value, -1);
}
std::string to_pretty(Value const& value) {
    return dump(value, 2);
}
std::string to_pretty(Ordered const& value) {
    return dump(value, 2);
}

namespace {

// Where the next byte that a JSON text escapes (a control character, '"' or '\\') is, at or
// after `from`, or the text's end. Eight bytes are looked at together: a reply's texts are
// mostly long runs that need no escape.
std::size_t next_escaped(std::string_view text, std::size_t from) {
    constexpr std::uint64_t ones = 0x0101010101010101u;
    constexpr std::uint64_t high_bits = 0x8080808080808080u;
    // Whether any byte of the word is below `bound` (at most 0x80); exact for whether there
    // is one, not for which.
    auto const any_below = [](std::uint64_t word, std::uint64_t bound) {
        // Subtracting the bound sets a byte's high bit when the byte is smaller: 0x0A - 0x20 gives
        // 0xEA, while 0x41 - 0x20 gives 0x21. `~word` drops bytes that had the high bit from the
        // start, so UTF-8 sequences are not taken for control characters. A borrow from a smaller
        // byte can mark its neighbour too.
        return (word - ones * bound) & ~word & high_bits;
    };
    while (from + 8 <= text.size()) {
        std::uint64_t word;
        // memcpy, because the position need not be aligned for a 64-bit read. The machine's byte
        // order does not matter, as only the presence of a hit is asked.
        std::memcpy(&word, text.data() + from, sizeof word);
        // XOR turns each byte equal to the wanted character into 0, the only value below 1.
        if (any_below(word, 0x20) | any_below(word ^ (ones * '"'), 1) |
            any_below(word ^ (ones * '\\'), 1))
            break;
        from += 8;
    }
    // Finds the exact byte within a word that had a hit, and covers the last bytes that do not
    // fill a word.
    while (from < text.size()) {
        auto const c = static_cast<unsigned char>(text[from]);
        if (c < 0x20 || c == '"' || c == '\\')
            break;
        ++from;
    }
    return from;
}

}  // namespace

// Appends `text` to `out` as a quoted JSON string; what `out` already holds is untouched. Invalid
// UTF-8 is repaired in a copy and the function starts over with it, before any quote is written.
void append_string(std::string& out, std::string_view text) {
    if (!is_valid_utf8(text)) {
        append_string(out, to_valid_utf8(text));
        return;
    }
    out += '"';
    // Runs of plain characters are copied at once; only the escaped ones are written singly.
    std::size_t start = 0;
    // `start` is the first byte not yet written. For a, newline, b the newline is found at 1: "a"
    // is copied, `start` becomes 2, the escape is written, and the "b" is copied after the loop.
    for (std::size_t index = next_escaped(text, 0); index < text.size();
         index = next_escaped(text, index + 1)) {
        auto const c = static_cast<unsigned char>(text[index]);
        out.append(text.substr(start, index - start));
        start = index + 1;
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                // Only control characters without a short form get here. They are below 0x20, so
                // the first two of the four digits are 0.
                out += "\\u00";
                out += hex_digit(c >> 4);
                out += hex_digit(c);
        }
    }
    out.append(text.substr(start));
    out += '"';
}

std::string describe(Value const& value) {
    return describe_value(value);
}
std::string describe(Ordered const& value) {
    return describe_value(value);
}

// For a value of the wrong kind; `found` is the wording from describe(). A string given for a
// number reads: invalid type: string "x", expected u32.
Error invalid_type(std::string const& found, std::string_view expected) {
    return Error("invalid type: " + found + ", expected " + std::string(expected));
}
// For a value of the right kind that is out of range, such as -1 for u32: "invalid value: integer
// `-1`, expected u32".
Error invalid_value(std::string const& found, std::string_view expected) {
    return Error("invalid value: " + found + ", expected " + std::string(expected));
}
Error missing_field(std::string_view field) {
    return Error("missing field `" + std::string(field) + "`");
}
// The same wording as the reader's own duplicate error, but without line and column.
Error duplicate_field(std::string_view field) {
    return Error("duplicate field `" + std::string(field) + "`");
}

Result<std::string> read_string(Value const& value) {
    if (!value.is_string())
        return failure(invalid_type(describe(value), "a string"));
    return value.get<std::string>();
}

// All or nothing: the first element that is not a string fails the whole list, and the message
// describes that element without its index. An empty array gives an empty list.
Result<std::vector<std::string>> read_strings(Value const& value) {
    if (!value.is_array())
        return failure(invalid_type(describe(value), "a sequence"));
    std::vector<std::string> texts;
    texts.reserve(value.size());
    for (auto const& element : value)
        texts.push_back(TRY(read_string(element)));
    return texts;
}

Result<bool> read_bool(Value const& value) {
    if (!value.is_boolean())
        return failure(invalid_type(describe(value), "a boolean"));
    return value.get<bool>();
}

namespace {

// Converts only when the number fits Integer exactly; floats are refused as a wrong type, even
// 1.0. `expected` is the type name shown in the message.
template <typename Integer>
Result<Integer> read_integer(Value const& value, std::string_view expected) {
    // Must come first: is_number_integer() is also true for unsigned numbers, and reading
    // 18446744073709551615 as signed would turn it into -1.
    if (value.is_number_unsigned()) {
        auto number = value.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<Integer>::max()))
            return failure(invalid_value(describe(value), expected));
        return static_cast<Integer>(number);
    }
    if (value.is_number_integer()) {
        auto number = value.get<std::int64_t>();
        // The sign is ruled out before the cast to unsigned, which would turn -1 into a huge
        // number. For a signed Integer there is no check, which holds because std::int64_t is the
        // only signed type used here.
        if constexpr (std::is_unsigned_v<Integer>) {
            if (number < 0)
                return failure(invalid_value(describe(value), expected));
            if (static_cast<std::uint64_t>(number) >
                static_cast<std::uint64_t>(std::numeric_limits<Integer>::max()))
                return failure(invalid_value(describe(value), expected));
        }
        return static_cast<Integer>(number);
    }
    return failure(invalid_type(describe(value), expected));
}

}  // namespace

Result<std::uint32_t> read_u32(Value const& value) {
    return read_integer<std::uint32_t>(value, "u32");
}
Result<std::uint64_t> read_u64(Value const& value) {
    return read_integer<std::uint64_t>(value, "u64");
}
Result<std::int64_t> read_i64(Value const& value) {
    return read_integer<std::int64_t>(value, "i64");
}

}  // namespace tamsel::json
