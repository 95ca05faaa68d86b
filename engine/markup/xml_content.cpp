/*
 * Reads a fragment of XML in one forward pass and reports it as events to a handler. A loop looks
 * at the next character and passes control to a method for markup, a reference or plain text, and
 * each leaves the position just past what it read. Open elements and namespace declarations sit on
 * stacks that start tags push and end tags pop. The first fault stops the reading with a message
 * that names line and column, and events sent before it are not taken back.
 */
#include "engine/markup/xml_content.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "base/text.h"

namespace tamsel {
namespace {

constexpr std::string_view xml_namespace = "http://www.w3.org/XML/1998/namespace";
constexpr std::string_view xmlns_namespace = "http://www.w3.org/2000/xmlns/";

// Judges literal characters and the results of character references alike, so `&#xD800;` (a
// surrogate) and `&#0;` are refused although their digits are well-formed.
bool is_xml_character(char32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
           (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

// The colon is accepted here as in plain XML; where it may stand in a name is settled later by
// `qualified_name`.
bool is_name_start(char32_t c) {
    if (c < 0x80)
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':';
    return (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) ||
           (c >= 0x370 && c <= 0x37D) || (c >= 0x37F && c <= 0x1FFF) ||
           (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F) ||
           (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) ||
           (c >= 0xF900 && c <= 0xFDCF) || (c >= 0xFDF0 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0xEFFFF);
}

bool is_name_character(char32_t c) {
    return is_name_start(c) || c == '-' || c == '.' || (c >= '0' && c <= '9') || c == 0xB7 ||
           (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

bool is_xml_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// A name split at its colon. Names in namespace-aware XML have at most one colon, with a
// name character that may start a name on each side.
struct QualifiedName {
    std::string_view text;
    std::string_view prefix;
    std::string_view local;
};

// `namespace_uri` stays empty for unprefixed attributes and for declarations. For the others it
// views a string in the binding stacks, so it is usable only while that binding stands.
struct Attribute {
    QualifiedName name;
    std::size_t offset;       // where the name starts, for error positions
    std::size_t value_index;  // into the reader's value buffers
    std::string_view namespace_uri;
};

class Reader {
  public:
    Reader(std::string_view text, XmlContentHandler& handler) : m_text(text), m_handler(handler) {}

    // Nesting is kept in `m_open` and not in recursive calls, so a deeply nested fragment uses
    // heap memory and not call stack.
    Result<void> run(std::string_view wrapper) {
        m_handler.start_element(wrapper, false, {});
        // The wrapper is the bottom entry and is never popped, so `m_open.back()` is valid
        // throughout, and a size of 1 means that no element of the fragment is open.
        m_open.push_back({{wrapper, {}, wrapper}, 0, 0});
        while (m_position < m_text.size()) {
            char c = m_text[m_position];
            if (c == '<')
                TRY(markup());
            else if (c == '&')
                TRY(text_reference());
            else
                TRY(character_data());
        }
        if (m_open.size() > 1)
            return fail(m_position,
                        "element `" + std::string(m_open.back().name.text) + "` is not closed");
        m_handler.end_element(wrapper);
        return {};
    }

  private:
    struct OpenElement {
        QualifiedName name;
        std::size_t offset;
        std::size_t bindings;  // size of the declaration stack before this element
    };

    std::unexpected<Error> fail(std::size_t offset, std::string description) const {
        std::size_t line = 1, column = 1;
        for (std::size_t index = 0; index < offset && index < m_text.size();) {
            char c = m_text[index];
            if (c == '\n' || c == '\r') {
                ++line;
                column = 1;
                index +=
                    (c == '\r' && index + 1 < m_text.size() && m_text[index + 1] == '\n') ? 2 : 1;
                continue;
            }
            auto decoded = decode_utf8(m_text, index);
            index += decoded ? decoded->length : 1;
            ++column;
        }
        return failure(description + " at line " + std::to_string(line) + " column " +
                       std::to_string(column));
    }

    bool starts_with(std::string_view prefix) const {
        return m_text.substr(m_position).starts_with(prefix);
    }

    // The length of the character at `offset` when it is valid UTF-8 and allowed in XML,
    // else 0. The common case of plain ASCII stays inline.
    std::size_t character_length(std::size_t offset) const {
        unsigned char byte = static_cast<unsigned char>(m_text[offset]);
        if (byte >= 0x20 && byte < 0x80)
            return 1;
        if (byte < 0x80)
            return byte == '\t' || byte == '\n' || byte == '\r' ? 1 : 0;
        auto decoded = decode_utf8(m_text, offset);
        return decoded && is_xml_character(decoded->code_point) ? decoded->length : 0;
    }

    // The fault of a character that `character_length` refused.
    std::unexpected<Error> character_fault(std::size_t offset) const {
        auto decoded = decode_utf8(m_text, offset);
        if (!decoded)
            return fail(offset, "invalid UTF-8");
        return fail(offset, "character U+" + hex(decoded->code_point) + " is not allowed in XML");
    }

    // Writes at least four digits, and six above U+FFFF: 0xB becomes "000B".
    static std::string hex(char32_t c) {
        std::string out;
        for (int shift = c > 0xFFFF ? 20 : 12; shift >= 0; shift -= 4)
            out.push_back(hex_digit(c >> shift, HexCase::Upper));
        return out;
    }

    // Appends text to `out` with line ends normalised: CR LF and a lone CR become LF.
    static void append_normalised(std::string& out, std::string_view text) {
        for (std::size_t index = 0; index < text.size(); ++index) {
            if (text[index] != '\r') {
                out.push_back(text[index]);
                continue;
            }
            out.push_back('\n');
            // Skipping the LF of a pair makes "\r\n" one line feed, while "\r\r\n" still gives
            // two.
            if (index + 1 < text.size() && text[index + 1] == '\n')
                ++index;
        }
    }

    // Without a carriage return the handler gets a view straight into the input and nothing is
    // copied. Otherwise it gets `m_scratch`, which the next such text or reference overwrites, so
    // a handler must copy what it wants to keep. An empty run, as from `<![CDATA[]]>`, gives no
    // event.
    void emit_text(std::string_view raw, bool has_carriage_return) {
        if (raw.empty())
            return;
        if (!has_carriage_return) {
            m_handler.text(raw);
            return;
        }
        m_scratch.clear();
        append_normalised(m_scratch, raw);
        m_handler.text(m_scratch);
    }

    // The caller has already ruled out "<" and "&" at the current position, so each call consumes
    // at least one character or fails; the loop in `run` depends on that to end.
    Result<void> character_data() {
        std::size_t start = m_position;
        bool has_carriage_return = false;
        while (m_position < m_text.size()) {
            char c = m_text[m_position];
            if (c == '<' || c == '&')
                break;
            // The distance test comes first so that the two look-backs stay inside this run and
            // cannot reach before the start of the input. "]]&gt;" passes, because the "&" ends
            // the run before any ">" is seen.
            if (c == '>' && m_position - start >= 2 && m_text[m_position - 1] == ']' &&
                m_text[m_position - 2] == ']')
                return fail(m_position - 2, "`]]>` is not allowed in text");
            if (c == '\r')
                has_carriage_return = true;
            std::size_t length = character_length(m_position);
            if (!length)
                return character_fault(m_position);
            m_position += length;
        }
        emit_text(m_text.substr(start, m_position - start), has_carriage_return);
        return {};
    }

    // A reference at the current "&": a character reference or one of the five predefined
    // entities. Returns the code point it stands for.
    Result<char32_t> reference() {
        std::size_t start = m_position;
        ++m_position;
        if (m_position < m_text.size() && m_text[m_position] == '#') {
            ++m_position;
            // Only a small "x" marks hexadecimal: `&#X41;` finds no decimal digit at "X" and fails
            // as malformed.
            bool hexadecimal = m_position < m_text.size() && m_text[m_position] == 'x';
            if (hexadecimal)
                ++m_position;
            std::uint64_t value = 0;
            std::size_t digits = 0;
            for (; m_position < m_text.size(); ++m_position, ++digits) {
                char c = m_text[m_position];
                int digit = c >= '0' && c <= '9'                  ? c - '0'
                            : hexadecimal && c >= 'a' && c <= 'f' ? c - 'a' + 10
                            : hexadecimal && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                                  : -1;
                if (digit < 0)
                    break;
                // Past the last code point the value only needs to stay out of range.
                value = std::min<std::uint64_t>(value * (hexadecimal ? 16 : 10) + digit, 0x110000);
            }
            if (digits == 0 || m_position >= m_text.size() || m_text[m_position] != ';')
                return fail(start, "malformed character reference");
            ++m_position;
            // A number that overflowed ends up here as well: `&#99999999999;` is held at 0x110000,
            // one past the last code point, and so is refused.
            if (!is_xml_character(static_cast<char32_t>(value)))
                return fail(start, "character reference to a character XML does not allow");
            return static_cast<char32_t>(value);
        }
        // Any name is read first and compared afterwards, so `& b` fails for want of a name, at
        // the "&", while `&nbsp;` fails as undefined, at the "n".
        std::size_t name_start = m_position;
        auto name = TRY(optional_name());
        if (name.empty() || m_position >= m_text.size() || m_text[m_position] != ';')
            return fail(start, "`&` does not begin a reference");
        ++m_position;
        if (name == "amp")
            return U'&';
        if (name == "lt")
            return U'<';
        if (name == "gt")
            return U'>';
        if (name == "quot")
            return U'"';
        if (name == "apos")
            return U'\'';
        return fail(name_start, "undefined entity `" + std::string(name) + "`");
    }

    // Each reference is a text event of its own: "a&amp;b" arrives as "a", "&" and "b", and the
    // handler has to join them. The character skips line-end normalisation, so `&#13;` reaches the
    // handler as a carriage return.
    Result<void> text_reference() {
        char32_t c = TRY(reference());
        m_scratch.clear();
        append_utf8(m_scratch, c);
        m_handler.text(m_scratch);
        return {};
    }

    // A name at the current position, or the empty text when none starts here.
    Result<std::string_view> optional_name() {
        // Stops in front of the first character that cannot belong to the name and leaves it for
        // the caller to judge. Invalid UTF-8 is an error even where it would merely end the name.
        std::size_t start = m_position;
        while (m_position < m_text.size()) {
            auto decoded = decode_utf8(m_text, m_position);
            if (!decoded)
                return fail(m_position, "invalid UTF-8");
            bool allowed = m_position == start ? is_name_start(decoded->code_point)
                                               : is_name_character(decoded->code_point);
            if (!allowed)
                break;
            m_position += decoded->length;
        }
        return m_text.substr(start, m_position - start);
    }

    Result<QualifiedName> qualified_name(std::string_view what) {
        std::size_t start = m_position;
        auto text = TRY(optional_name());
        if (text.empty())
            return fail(start, "expected " + std::string(what));
        QualifiedName name{text, {}, text};
        std::size_t colon = text.find(':');
        if (colon != std::string_view::npos) {
            name.prefix = text.substr(0, colon);
            name.local = text.substr(colon + 1);
            // `optional_name` checks the start of the whole name only, so the part after the colon
            // needs its own test: "a:1" gets through there and is refused here, as are ":a" and
            // "a:b:c".
            auto local_start = decode_utf8(name.local, 0);
            if (name.prefix.empty() || !local_start ||
                name.local.find(':') != std::string_view::npos ||
                !is_name_start(local_start->code_point))
                return fail(start, "invalid qualified name `" + std::string(text) + "`");
        }
        return name;
    }

    bool skip_space() {
        std::size_t start = m_position;
        while (m_position < m_text.size() && is_xml_space(m_text[m_position]))
            ++m_position;
        return m_position > start;
    }

    // The longer openings must be tested before "<!", which would match comments, CDATA sections
    // and document types too. Whatever matches none of them is taken for a start tag.
    Result<void> markup() {
        if (starts_with("</"))
            return end_tag();
        if (starts_with("<!--"))
            return comment();
        if (starts_with("<![CDATA["))
            return cdata_section();
        if (starts_with("<!DOCTYPE"))
            return fail(m_position, "document type declarations are not allowed");
        if (starts_with("<!"))
            return fail(m_position, "unexpected `<!`");
        if (starts_with("<?"))
            return processing_instruction();
        return start_tag();
    }

    // Checks the `count` bytes at `offset` and reports the first character XML does not allow.
    Result<void> check_characters(std::size_t offset, std::size_t count) const {
        for (std::size_t index = offset; index < offset + count;) {
            std::size_t length = character_length(index);
            if (!length)
                return character_fault(index);
            index += length;
        }
        return {};
    }

    Result<void> comment() {
        std::size_t start = m_position;
        // The search begins after the four opening characters, so the dashes of `<!-->` cannot
        // serve as its end as well.
        std::size_t body = start + 4;
        std::size_t dashes = m_text.find("--", body);
        if (dashes == std::string_view::npos)
            return fail(start, "comment is not closed");
        // The first "--" in the body has to be the closing one. `<!--a--->` therefore fails: its
        // first pair is followed by a third dash, not by ">".
        if (dashes + 2 >= m_text.size() || m_text[dashes + 2] != '>')
            return fail(dashes, "`--` is not allowed inside a comment");
        TRY(check_characters(body, dashes - body));
        m_position = dashes + 3;
        m_handler.comment();
        return {};
    }

    // The content is passed on as literal text, "<" and "&" included, in a text event separate
    // from the character data around it.
    Result<void> cdata_section() {
        std::size_t start = m_position;
        std::size_t body = start + 9;
        std::size_t end = m_text.find("]]>", body);
        if (end == std::string_view::npos)
            return fail(start, "CDATA section is not closed");
        TRY(check_characters(body, end - body));
        std::string_view content = m_text.substr(body, end - body);
        m_position = end + 3;
        emit_text(content, content.find('\r') != std::string_view::npos);
        return {};
    }

    Result<void> processing_instruction() {
        std::size_t start = m_position;
        m_position += 2;
        auto target = TRY(qualified_name("a processing instruction target"));
        if (!target.prefix.empty())
            return fail(start, "a processing instruction target may not contain `:`");
        if (equals_ignoring_ascii_case(target.text, "xml"))
            return fail(start, "an XML declaration is allowed only at the start of a document");
        std::size_t end = m_text.find("?>", m_position);
        if (end == std::string_view::npos)
            return fail(start, "processing instruction is not closed");
        // `<?a?>` ends right after its target and needs no space, but in `<?a b?>` a space must
        // part the two. Skipping cannot run beyond `end`, since "?" is not white space, so the
        // length taken below cannot wrap round.
        if (end > m_position && !skip_space())
            return fail(m_position, "expected white space after the processing instruction target");
        TRY(check_characters(m_position, end - m_position));
        m_position = end + 2;
        m_handler.processing_instruction();
        return {};
    }

    Result<void> end_tag() {
        std::size_t start = m_position;
        m_position += 2;
        auto name = TRY(qualified_name("an element name"));
        skip_space();
        if (m_position >= m_text.size() || m_text[m_position] != '>')
            return fail(m_position, "expected `>`");
        ++m_position;
        // With only the wrapper open, an end tag is refused even when it bears the wrapper's name,
        // so a fragment cannot close the element it is read inside.
        if (m_open.size() == 1)
            return fail(start, "closing tag `" + std::string(name.text) + "` has no start tag");
        auto const& open = m_open.back();
        // Names are compared as written, prefix included: `<p:a>` cannot be closed by `</q:a>`
        // even when both prefixes stand for one namespace.
        if (open.name.text != name.text)
            return fail(start, "closing tag `" + std::string(name.text) +
                                   "` does not match the open element `" +
                                   std::string(open.name.text) + "`");
        // `open` refers into `m_open`, so the entry is popped last, after its name and its binding
        // count have been used.
        m_handler.end_element(open.name.local);
        pop_bindings(open.bindings);
        m_open.pop_back();
        return {};
    }

    // An attribute value between quotes: references resolved, each literal white space
    // character (a CR LF pair counting as one) turned into a space.
    Result<void> attribute_value(std::string& out) {
        if (m_position >= m_text.size() ||
            (m_text[m_position] != '"' && m_text[m_position] != '\''))
            return fail(m_position, "expected a quoted attribute value");
        // Only the quote that opened the value ends it; the other kind is ordinary text inside.
        char quote = m_text[m_position++];
        out.clear();
        while (true) {
            if (m_position >= m_text.size())
                return fail(m_position, "attribute value is not closed");
            char c = m_text[m_position];
            if (c == quote) {
                ++m_position;
                return {};
            }
            if (c == '<')
                return fail(m_position, "`<` is not allowed in an attribute value");
            if (c == '&') {
                // A referenced character is appended as it is, so `&#10;` stays a line feed where
                // a literal one becomes a space.
                append_utf8(out, TRY(reference()));
                continue;
            }
            // Steps onto the LF of the pair while `c` still holds the CR. The code below then adds
            // one space and moves past the LF, so the pair gives a single space.
            if (c == '\r' && m_position + 1 < m_text.size() && m_text[m_position + 1] == '\n')
                ++m_position;
            std::size_t length = character_length(m_position);
            if (!length)
                return character_fault(m_position);
            if (is_xml_space(c))
                out.push_back(' ');
            else
                out.append(m_text.substr(m_position, length));
            m_position += length;
        }
    }

    // No value means that the prefix is not bound. An empty value is different: it comes from
    // `xmlns=""`, which switches the default namespace off. The view points into the stack of that
    // prefix and ends when its binding is popped or the stack grows.
    std::optional<std::string_view> lookup(std::string_view prefix) const {
        if (prefix == "xml")
            return xml_namespace;
        auto found = m_bindings.find(prefix);
        // `pop_bindings` leaves emptied stacks in the map, so an entry with no declarations counts
        // as unbound too.
        if (found == m_bindings.end() || found->second.empty())
            return std::nullopt;
        return std::string_view(found->second.back());
    }

    // Undoes declarations newest first until `keep` are left. This relies on `declare` pushing to
    // both containers together, so that the last prefix in `m_declared` always owns the top of its
    // stack.
    void pop_bindings(std::size_t keep) {
        while (m_declared.size() > keep) {
            m_bindings[m_declared.back()].pop_back();
            m_declared.pop_back();
        }
    }

    // `xmlns="u"` binds the empty prefix and `xmlns:p="u"` binds "p". Nothing is pushed until
    // every check has passed, so a refused declaration leaves no trace in the stacks.
    Result<void> declare(Attribute const& attribute) {
        std::string_view uri = m_values[attribute.value_index];
        bool is_default = attribute.name.prefix.empty();
        std::string_view prefix = is_default ? std::string_view() : attribute.name.local;
        if (prefix == "xmlns")
            return fail(attribute.offset, "the prefix `xmlns` cannot be declared");
        // Works both ways: `xml` may be declared only with its own namespace, and no other prefix,
        // nor the default, may take that namespace.
        if (prefix == "xml" ? uri != xml_namespace : uri == xml_namespace)
            return fail(attribute.offset, "the prefix `xml` must keep its own namespace");
        if (uri == xmlns_namespace)
            return fail(attribute.offset, "the namespace of `xmlns` cannot be bound");
        if (!is_default && uri.empty())
            return fail(attribute.offset, "the prefix `" + std::string(prefix) +
                                              "` cannot be bound to an empty namespace");
        // The URI is copied because its value buffer is reused by the next tag. The prefix can
        // remain a view, since it is either empty or part of the input text.
        m_bindings[prefix].emplace_back(uri);
        m_declared.push_back(prefix);
        return {};
    }

    static bool is_declaration(QualifiedName const& name) {
        return name.text == "xmlns" || name.prefix == "xmlns";
    }

    Result<void> check_duplicates(std::vector<Attribute> const& attributes) const {
        if (attributes.size() < 2)
            return {};
        // Sorted copies keep tags with very many attributes linear-logarithmic.
        std::vector<std::size_t> order(attributes.size());
        for (std::size_t index = 0; index < order.size(); ++index)
            order[index] = index;
        // The attribute reported is the earliest one that repeats another before it. For names b,
        // a, a, b the sorted neighbours give the later indexes 2 and 3, and the smaller one puts
        // the error at the second "a".
        auto report = [&](std::size_t index) {
            return fail(attributes[index].offset,
                        "duplicate attribute `" + std::string(attributes[index].name.text) + "`");
        };
        auto later = [&](std::size_t a, std::size_t b) { return std::max(a, b); };
        std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            return std::tie(attributes[a].name.text, a) < std::tie(attributes[b].name.text, b);
        });
        std::optional<std::size_t> first;
        for (std::size_t index = 1; index < order.size(); ++index)
            if (attributes[order[index]].name.text == attributes[order[index - 1]].name.text)
                first = std::min(first.value_or(SIZE_MAX), later(order[index], order[index - 1]));
        // Two prefixes for one namespace still name the same attribute.
        std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            auto const &x = attributes[a], &y = attributes[b];
            return std::tie(x.namespace_uri, x.name.local, a) <
                   std::tie(y.namespace_uri, y.name.local, b);
        });
        for (std::size_t index = 1; index < order.size(); ++index) {
            auto const &x = attributes[order[index - 1]], &y = attributes[order[index]];
            // With `xmlns:p="u" xmlns:q="u"`, `p:x` and `q:x` clash here although their written
            // names differ. An unprefixed `x` is in no namespace and clashes with neither, and
            // declarations are left to the first comparison.
            if (!x.name.prefix.empty() && !y.name.prefix.empty() && !is_declaration(x.name) &&
                !is_declaration(y.name) && x.namespace_uri == y.namespace_uri &&
                x.name.local == y.name.local)
                first = std::min(first.value_or(SIZE_MAX), later(order[index], order[index - 1]));
        }
        if (first)
            return report(*first);
        return {};
    }

    Result<void> start_tag() {
        std::size_t start = m_position;
        ++m_position;
        auto name = TRY(qualified_name("an element name after `<`"));
        std::vector<Attribute>& attributes = m_attributes;
        attributes.clear();
        bool empty_element = false;
        while (true) {
            // Space is optional before ">" and "/>" but required before an attribute, so `<a
            // b="1"c="2">` fails at "c".
            bool spaced = skip_space();
            if (m_position >= m_text.size())
                return fail(start, "start tag `" + std::string(name.text) + "` is not closed");
            if (m_text[m_position] == '>') {
                ++m_position;
                break;
            }
            if (starts_with("/>")) {
                m_position += 2;
                empty_element = true;
                break;
            }
            if (!spaced)
                return fail(m_position, "expected white space before an attribute");
            std::size_t attribute_start = m_position;
            auto attribute_name = TRY(qualified_name("an attribute name"));
            skip_space();
            if (m_position >= m_text.size() || m_text[m_position] != '=')
                return fail(m_position, "expected `=` after an attribute name");
            ++m_position;
            skip_space();
            std::size_t value_index = attributes.size();
            // The buffers grow to the largest number of attributes met and keep their memory.
            // Growing may move the strings, so views of the values are taken only once the whole
            // tag has been read.
            if (m_values.size() <= value_index)
                m_values.resize(value_index + 1);
            TRY(attribute_value(m_values[value_index]));
            attributes.push_back({attribute_name, attribute_start, value_index, {}});
        }

        // Declarations take effect for the tag they stand in, wherever they stand: in `<p:a
        // p:b="1" xmlns:p="u">` the prefix is used before it is declared. So all of them are bound
        // before any prefix is looked up. The size saved here marks where to unwind to.
        std::size_t bindings = m_declared.size();
        for (auto const& attribute : attributes)
            if (is_declaration(attribute.name))
                if (auto declared = declare(attribute); !declared) {
                    pop_bindings(bindings);
                    return std::unexpected(declared.error());
                }
        auto undo = [&](Error error) {
            pop_bindings(bindings);
            return std::unexpected(std::move(error));
        };

        if (name.prefix == "xmlns")
            return undo(fail(start, "an element cannot have the prefix `xmlns`").error());
        bool in_namespace;
        if (name.prefix.empty()) {
            auto default_namespace = lookup("");
            in_namespace = default_namespace && !default_namespace->empty();
        } else {
            if (!lookup(name.prefix))
                return undo(
                    fail(start, "unknown namespace prefix `" + std::string(name.prefix) + "`")
                        .error());
            in_namespace = true;
        }
        for (auto& attribute : attributes) {
            // An unprefixed attribute does not take up the default namespace; that applies to
            // element names only.
            if (is_declaration(attribute.name) || attribute.name.prefix.empty())
                continue;
            auto uri = lookup(attribute.name.prefix);
            if (!uri)
                return undo(fail(attribute.offset, "unknown namespace prefix `" +
                                                       std::string(attribute.name.prefix) + "`")
                                .error());
            attribute.namespace_uri = *uri;
        }
        if (auto unique = check_duplicates(attributes); !unique)
            return undo(unique.error());

        // Declarations are not reported as attributes. The values view the reused buffers, so they
        // hold good only during the `start_element` call.
        m_reported.clear();
        for (auto const& attribute : attributes)
            if (!is_declaration(attribute.name))
                m_reported.push_back({attribute.name.local, !attribute.name.prefix.empty(),
                                      m_values[attribute.value_index]});
        m_handler.start_element(name.local, in_namespace, m_reported);
        // `<a/>` gives the same two events as `<a></a>`. It never enters `m_open`, so its
        // declarations have to be dropped here and not by `end_tag`.
        if (empty_element) {
            m_handler.end_element(name.local);
            pop_bindings(bindings);
        } else {
            m_open.push_back({name, start, bindings});
        }
        return {};
    }

    // Not owned: element names, prefixes and most text events are views into it, so it must
    // outlive the reading.
    std::string_view m_text;
    XmlContentHandler& m_handler;
    std::size_t m_position = 0;
    std::vector<OpenElement> m_open;
    // Namespace bindings in scope: prefix ("" for the default) to its declarations, innermost
    // last, and the prefixes in the order they were declared, to undo them element by element.
    std::unordered_map<std::string_view, std::vector<std::string>> m_bindings;
    std::vector<std::string_view> m_declared;
    // Buffers reused from tag to tag.
    std::vector<Attribute> m_attributes;
    std::vector<std::string> m_values;
    std::vector<XmlAttribute> m_reported;
    std::string m_scratch;
};

}  // namespace

Result<void> read_xml_content(std::string_view content, std::string_view wrapper,
                              XmlContentHandler& handler) {
    return Reader(content, handler).run(wrapper);
}

}  // namespace tamsel
