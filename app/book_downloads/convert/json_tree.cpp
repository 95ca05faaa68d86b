/*
 * Parses JSON text into one flat vector of nodes plus one shared text buffer, and looks values up
 * in the result. A recursive builder goes through the text once and pushes each value's node
 * before those of its children; when the value closes, its end index is set just past its last
 * descendant. Keys and strings are unescaped into the buffer, and nodes refer to them by offset
 * and size. The first child of a node is therefore the next index, and each further sibling is
 * found at the end of the one before. The first error stops the reading, and the partial tree is
 * discarded.
 */
#include "app/book_downloads/convert/json_tree.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_set>

#include "base/json.h"
#include "base/text.h"

namespace tamsel::book_downloads {

// Reads the text straight into the flat tree, with the rules and the messages of the
// program's own JSON reader. Runs of plain characters in strings are copied whole, which
// is what makes a document of a hundred megabytes quick to read.
class JsonTreeBuilder {
  public:
    JsonTreeBuilder(std::string_view text, JsonTree& tree) : m_text(text), m_tree(tree) {
        m_tree.m_texts.reserve(text.size());
    }

    Result<void> read_document() {
        // Our documents never start with a byte-order mark; the reader refuses it as a value.
        skip_space();
        // Depth counts the open arrays and objects, so the outermost one is read at depth 1.
        TRY(read_value(0));
        skip_space();
        if (m_offset < m_text.size())
            return fail("trailing characters");
        return {};
    }

  private:
    // Nesting beyond this is refused, as the program's own reader refuses it: no document
    // we read comes close, and both the reading and the conversion recurse once per level.
    static constexpr std::size_t max_depth = json::default_max_depth;

    std::unexpected<Error> fail(std::string_view message) const {
        // Lines and columns count from 1; the column is the byte position in its line.
        std::size_t const end = std::min(m_offset + 1, m_text.size());
        std::size_t const line =
            1 + static_cast<std::size_t>(std::count(m_text.begin(), m_text.begin() + end, '\n'));
        auto const line_start = m_text.rfind('\n', end == 0 ? 0 : end - 1);
        std::size_t const column =
            line_start == m_text.npos || line == 1 ? end : end - line_start - 1;
        return failure(std::string(message) + " at line " + std::to_string(line) + " column " +
                       std::to_string(column));
    }

    bool at_end() const { return m_offset >= m_text.size(); }
    // Callers must rule out the end of the text first; there is no bounds check here.
    char peek() const { return m_text[m_offset]; }

    void skip_space() {
        while (!at_end() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r'))
            ++m_offset;
    }

    // Adds a node and gives it the key that read_object left pending. The node's end must be set
    // by close once everything below it has been added.
    Result<std::uint32_t> open(JsonTree::Type type) {
        if (m_tree.m_nodes.size() >= std::numeric_limits<std::uint32_t>::max())
            return fail("too many values");
        JsonTree::Node node;
        node.type = type;
        node.key_offset = m_key_offset;
        node.key_size = m_key_size;
        // The key is used up here, so the elements of an array that is itself a member do not
        // inherit that array's key.
        m_key_size = 0;
        m_tree.m_nodes.push_back(node);
        return static_cast<std::uint32_t>(m_tree.m_nodes.size() - 1);
    }

    // The end is the number of nodes so far, so a leaf that closes at once ends at its own index
    // plus one. Nodes are addressed by index because the vector may move its storage as it grows.
    void close(std::uint32_t node) {
        m_tree.m_nodes[node].end = static_cast<std::uint32_t>(m_tree.m_nodes.size());
    }

    // Only the type is kept: "true" and "false" give the same kind of node.
    Result<void> leaf(JsonTree::Type type) {
        close(TRY(open(type)));
        return {};
    }

    Result<void> read_value(std::size_t depth) {
        if (at_end())
            return fail("EOF while parsing a value");
        switch (peek()) {
            case '{':
                return read_object(depth + 1);
            case '[':
                return read_array(depth + 1);
            case '"': {
                auto const node = TRY(open(JsonTree::Type::String));
                // The string will be appended at the buffer's present end, so its start must be
                // noted before reading.
                auto const start = m_tree.m_texts.size();
                TRY(read_string());
                TRY(set_text(node, start));
                close(node);
                return {};
            }
            case 't':
                TRY(expect_word("true"));
                return leaf(JsonTree::Type::Boolean);
            case 'f':
                TRY(expect_word("false"));
                return leaf(JsonTree::Type::Boolean);
            case 'n':
                TRY(expect_word("null"));
                return leaf(JsonTree::Type::Null);
            default:
                if (peek() == '-' || (peek() >= '0' && peek() <= '9')) {
                    TRY(read_number());
                    return leaf(JsonTree::Type::Number);
                }
                return fail("expected value");
        }
    }

    Result<void> set_text(std::uint32_t node, std::size_t start) {
        auto const size = m_tree.m_texts.size() - start;
        // Offsets into the buffer may exceed 32 bits, but the size of a single string may not.
        if (size > std::numeric_limits<std::uint32_t>::max())
            return fail("string too long");
        m_tree.m_nodes[node].text_offset = start;
        m_tree.m_nodes[node].text_size = static_cast<std::uint32_t>(size);
        return {};
    }

    // The offset stops at the first character that differs, which is where the fault is reported.
    // Letters directly after the word are left to the caller, so a document "truex" fails with
    // "trailing characters".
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

    void skip_digits() {
        while (!at_end() && peek() >= '0' && peek() <= '9')
            ++m_offset;
    }

    // Numbers are checked, not kept: the conversion refuses every number.
    Result<void> read_number() {
        auto const start = m_offset;
        // The shape is checked first because from_chars also accepts forms that JSON forbids, such
        // as "01" or "inf".
        TRY(read_number_shape());
        // Whole numbers beyond 64 bits are floats to our reader, so one that does not fit a
        // finite double is out of range.
        double value;
        auto const* first = m_text.data() + start;
        auto const* last = m_text.data() + m_offset;
        auto const [end, error] = std::from_chars(first, last, value);
        // "1e400" has a valid shape but fits no finite double, so it is refused here.
        if (error != std::errc() || end != last || !std::isfinite(value))
            return fail("number out of range");
        return {};
    }

    Result<void> read_number_shape() {
        if (peek() == '-')
            ++m_offset;
        if (at_end())
            return fail("EOF while parsing a value");
        // A leading zero must stand alone: "0" and "0.5" pass, "01" does not.
        if (peek() == '0') {
            ++m_offset;
            if (!at_end() && peek() >= '0' && peek() <= '9')
                return fail("invalid number");
        } else if (peek() >= '1' && peek() <= '9') {
            skip_digits();
        } else {
            return fail("invalid number");
        }
        if (!at_end() && peek() == '.') {
            ++m_offset;
            if (at_end())
                return fail("EOF while parsing a value");
            // At least one digit must follow the point, so "1.e5" is refused. The exponent below
            // has the same rule after its optional sign.
            if (!(peek() >= '0' && peek() <= '9'))
                return fail("invalid number");
            skip_digits();
        }
        if (!at_end() && (peek() == 'e' || peek() == 'E')) {
            ++m_offset;
            if (!at_end() && (peek() == '+' || peek() == '-'))
                ++m_offset;
            if (at_end())
                return fail("EOF while parsing a value");
            if (!(peek() >= '0' && peek() <= '9'))
                return fail("invalid number");
            skip_digits();
        }
        return {};
    }

    // Reads four hexadecimal digits, most significant first: "00e9" gives 14 * 16 + 9 = 233. On
    // success the offset is just past the last digit, which read_escape counts on when it steps
    // back to report a fault; on a bad digit it stays at that digit.
    Result<unsigned> read_hex4() {
        unsigned value = 0;
        for (int index = 0; index < 4; ++index) {
            if (at_end())
                return fail("EOF while parsing a string");
            char const c = peek();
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

    Result<void> read_escape(std::string& out) {
        ++m_offset;  // the backslash
        if (at_end())
            return fail("EOF while parsing a string");
        char const escape = peek();
        ++m_offset;
        switch (escape) {
            case '"':
            case '\\':
            case '/':
                out.push_back(escape);
                return {};
            case 'b':
                out.push_back('\b');
                return {};
            case 'f':
                out.push_back('\f');
                return {};
            case 'n':
                out.push_back('\n');
                return {};
            case 'r':
                out.push_back('\r');
                return {};
            case 't':
                out.push_back('\t');
                return {};
            case 'u':
                break;
            default:
                // The offset has already passed the escape letter, so it steps back for the fault
                // to be reported at that letter.
                --m_offset;
                return fail("invalid escape");
        }
        unsigned const unit = TRY(read_hex4());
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
            unsigned const low = TRY(read_hex4());
            if (low < 0xDC00 || low > 0xDFFF) {
                --m_offset;
                return fail("lone leading surrogate in hex escape");
            }
            code_point = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        }
        append_utf8(out, code_point);
        return {};
    }

    // Appends the string at the offset, unescaped, to the text buffer.
    Result<void> read_string() {
        auto& out = m_tree.m_texts;
        ++m_offset;  // the opening quote
        while (true) {
            // Copy the run of characters that need no look.
            auto const run_start = m_offset;
            while (!at_end()) {
                // The byte is made unsigned because where char is signed, bytes from 0x80 up would
                // be negative and be taken for control characters.
                auto const c = static_cast<unsigned char>(peek());
                if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80)
                    break;
                ++m_offset;
            }
            out.append(m_text.substr(run_start, m_offset - run_start));
            if (at_end())
                return fail("EOF while parsing a string");
            auto const c = static_cast<unsigned char>(peek());
            if (c == '"') {
                ++m_offset;
                return {};
            }
            if (c == '\\') {
                TRY(read_escape(out));
                continue;
            }
            if (c < 0x20)
                return fail("control character (\\u0000-\\u001F) found while parsing a string");
            // Bytes outside ASCII are decoded only to check them; the original bytes are then
            // copied as they stand. Invalid UTF-8 fails the document.
            auto const decoded = decode_utf8(m_text, m_offset);
            if (!decoded)
                return fail("invalid unicode code point");
            out.append(m_text.substr(m_offset, decoded->length));
            m_offset += decoded->length;
        }
    }

    Result<void> read_array(std::size_t depth) {
        // The depth is tested before the node is opened, so the recursion stops at the limit
        // however deep the text goes.
        if (depth > max_depth)
            return fail("recursion limit exceeded");
        auto const node = TRY(open(JsonTree::Type::Array));
        ++m_offset;
        skip_space();
        if (at_end())
            return fail("EOF while parsing a list");
        // The empty array ends here. In the loop below, a closing bracket in place of a value can
        // thus only come after a comma.
        if (closes(node, ']'))
            return {};
        while (true) {
            skip_space();
            if (!at_end() && peek() == ']')
                return fail("trailing comma");
            // The depth is passed on unchanged; read_value adds one when the element is itself an
            // array or object.
            TRY(read_value(depth));
            if (TRY(after_item(node, ']', "EOF while parsing a list", "expected `,` or `]`")))
                return {};
        }
    }

    Result<void> read_object(std::size_t depth) {
        if (depth > max_depth)
            return fail("recursion limit exceeded");
        auto const node = TRY(open(JsonTree::Type::Object));
        // Each object has its own set, so the same key may occur again in a nested or neighbouring
        // object.
        std::unordered_set<std::string> keys;
        ++m_offset;
        skip_space();
        if (at_end())
            return fail("EOF while parsing an object");
        if (closes(node, '}'))
            return {};
        while (true) {
            skip_space();
            if (at_end())
                return fail("EOF while parsing an object");
            if (peek() == '}')
                return fail("trailing comma");
            if (peek() != '"')
                return fail("key must be a string");
            auto const key_start = m_tree.m_texts.size();
            // The key's place is kept because the offset will be beyond the value by the time a
            // repeat is noticed.
            auto const key_at = m_offset;
            TRY(read_string());
            auto const key_size = m_tree.m_texts.size() - key_start;
            if (key_size > std::numeric_limits<std::uint32_t>::max())
                return fail("string too long");
            skip_space();
            if (at_end())
                return fail("EOF while parsing an object");
            if (peek() != ':')
                return fail("expected `:`");
            ++m_offset;
            skip_space();
            // The pending key is set directly before the value is read, since the next node opened
            // takes it. When the value is an object, its node takes this key before its own
            // members overwrite these fields.
            m_key_offset = key_start;
            m_key_size = static_cast<std::uint32_t>(key_size);
            TRY(read_value(depth));
            // Reported at the repeated key once its value is read, as our reader does.
            std::string key(m_tree.m_texts, key_start, key_size);
            if (keys.contains(key)) {
                m_offset = key_at;
                return fail(json::duplicate_field(key).message());
            }
            keys.insert(std::move(key));
            if (TRY(after_item(node, '}', "EOF while parsing an object", "expected `,` or `}`")))
                return {};
        }
    }

    // Ends the array or object at its closing character, if that comes next.
    bool closes(std::uint32_t node, char closing) {
        // The caller must have made sure that the text has not ended. On a match the node's end is
        // set here, so array and object readers need no close of their own.
        if (peek() != closing)
            return false;
        ++m_offset;
        close(node);
        return true;
    }

    // After an item: a comma (false: another item follows) or the closing character (true).
    Result<bool> after_item(std::uint32_t node, char closing, std::string_view eof,
                            std::string_view expected) {
        skip_space();
        if (at_end())
            return fail(eof);
        if (peek() == ',') {
            ++m_offset;
            return false;
        }
        if (closes(node, closing))
            return true;
        return fail(expected);
    }

    // A view of the caller's text, which must stay alive while the builder reads.
    std::string_view m_text;
    std::size_t m_offset = 0;
    JsonTree& m_tree;
    // The offset and size of the key waiting for its value. A size of zero means that the next
    // node gets an empty key.
    std::uint64_t m_key_offset = 0;
    std::uint32_t m_key_size = 0;
};

// The builder writes into the tree through a reference and is done before the tree is returned. On
// failure only the error comes back.
Result<JsonTree> JsonTree::parse(std::string_view text) {
    JsonTree tree;
    JsonTreeBuilder builder(text, tree);
    TRY(builder.read_document());
    return tree;
}

// The view points into the tree's own buffer, so it must not be used after the tree is destroyed
// or moved. The same holds for key and string_member.
std::string_view JsonTree::text(std::uint32_t node) const {
    auto const& value = m_nodes[node];
    return std::string_view(m_texts).substr(value.text_offset, value.text_size);
}

std::string_view JsonTree::key(std::uint32_t node) const {
    auto const& value = m_nodes[node];
    return std::string_view(m_texts).substr(value.key_offset, value.key_size);
}

std::vector<std::uint32_t> JsonTree::children(std::uint32_t node) const {
    std::vector<std::uint32_t> out;
    auto const end = m_nodes[node].end;
    // For {"a":[1,2],"b":3} the nodes are 0 the object, 1 the array, 2 and 3 its numbers, and 4
    // the last number. Node 1 ends at 4, so the children of node 0 are 1 and 4, and the array's
    // contents are skipped in one step. A node without children ends at node + 1, and the loop
    // does not run.
    for (auto child = node + 1; child < end; child = m_nodes[child].end)
        out.push_back(child);
    return out;
}

std::vector<std::uint32_t> JsonTree::members_by_key(std::uint32_t node) const {
    auto members = children(node);
    // Keys are compared as bytes, not by any language's alphabet. An array's elements have empty
    // keys, so the stable sort leaves them in document order.
    std::ranges::stable_sort(members, [this](std::uint32_t left, std::uint32_t right) {
        return key(left) < key(right);
    });
    return members;
}

std::optional<std::uint32_t> JsonTree::member(std::uint32_t node, std::string_view wanted) const {
    if (type(node) != Type::Object)
        return std::nullopt;
    auto const end = m_nodes[node].end;
    // This is a linear search that jumps over whole subtrees, so a key of the same name deeper
    // down is not found. A match is unique, because the builder refuses repeated keys.
    for (auto child = node + 1; child < end; child = m_nodes[child].end) {
        if (key(child) == wanted)
            return child;
    }
    return std::nullopt;
}

std::optional<std::string_view> JsonTree::string_member(std::uint32_t node,
                                                        std::string_view wanted) const {
    auto const found = member(node, wanted);
    // An absent member and one of another type both give nothing, while an empty string is
    // returned as an empty view.
    if (!found || type(*found) != Type::String)
        return std::nullopt;
    return text(*found);
}

}  // namespace tamsel::book_downloads
