/*
 * Reads XML as a stream of events, one construct per call, without building a tree. Each call to
 * next() looks at the bytes from the current position, lets one scan function recognise the
 * construct there, then moves on by the length it reports and updates the stack of open elements.
 * Start tags carry their attributes as raw text, which element_attribute searches and decodes on
 * demand. References in running text come out as events holding only the name, which
 * resolve_zefania_reference turns into characters; attribute values use the same function.
 */
#include "engine/import/zefania_xml.h"

#include <expected>

#include "base/integer.h"
#include "base/text.h"

namespace tamsel::import {

namespace {

bool is_xml_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Also stops at "=" and "<", since attribute names are cut with the same test as tag names.
bool ends_name(char c) {
    return is_xml_space(c) || c == '/' || c == '>' || c == '=' || c == '<';
}

}  // namespace

// Drops everything up to the first colon and lowercases the rest, so "x:VERS" and "vers" compare
// equal.
std::string zefania_local_name(std::string_view name) {
    auto const colon = name.find(':');
    if (colon != std::string_view::npos)
        name.remove_prefix(colon + 1);
    return ascii_lowercase(name);
}

// Takes the text between "&" and ";". Only the five predefined names and numeric references are
// known; any other name is a failure, since no entity declarations are read.
Result<std::string> resolve_zefania_reference(std::string_view name) {
    if (name == "lt")
        return std::string("<");
    if (name == "gt")
        return std::string(">");
    if (name == "amp")
        return std::string("&");
    if (name == "quot")
        return std::string("\"");
    if (name == "apos")
        return std::string("'");
    if (!name.starts_with('#'))
        return failure("undefined entity &" + std::string(name) + ";");
    std::string_view digits = name.substr(1);
    bool const hexadecimal = digits.starts_with('x') || digits.starts_with('X');
    if (hexadecimal)
        digits.remove_prefix(1);
    std::uint32_t value = 0;
    if (!hexadecimal) {
        auto const number = parse_u32(digits);
        if (!number)
            return failure(number.error().with_context("invalid character reference &" +
                                                       std::string(name) + ";"));
        value = *number;
    } else {
        // One leading "+" is accepted before hexadecimal digits, so "#x+41" gives "A". Nothing
        // after the "x" and a "+" alone fail with different messages.
        std::string_view hex = digits;
        if (hex.starts_with('+'))
            hex.remove_prefix(1);
        std::string message;
        if (digits.empty())
            message = empty_integer_text;
        else if (hex.empty())
            message = invalid_digit_text;
        // Held in 64 bits so that the range test comes before any wrap: the value is at most
        // 0xFFFFFFFF before each step, and sixteen times that plus 15 still fits.
        std::uint64_t wide = 0;
        for (char c : hex) {
            // The first problem found stops the loop, so its message is the one reported.
            if (!message.empty())
                break;
            int digit = -1;
            if (c >= '0' && c <= '9')
                digit = c - '0';
            else if (c >= 'a' && c <= 'f')
                digit = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                digit = c - 'A' + 10;
            if (digit < 0)
                message = invalid_digit_text;
            else if ((wide = wide * 16 + static_cast<std::uint64_t>(digit)) > 0xFFFFFFFFu)
                message = integer_too_large_text;
        }
        if (!message.empty())
            return failure(
                Error("invalid character reference &" + std::string(name) + ";", {message}));
        value = static_cast<std::uint32_t>(wide);
    }
    // Surrogates and values above 0x10FFFF are numbers but not Unicode characters, so they must
    // not reach the UTF-8 encoder.
    if ((value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF)
        return failure("character reference &" + std::string(name) + "; is not a character");
    std::string character;
    append_utf8(character, value);
    return character;
}

namespace {

using Event = ZefaniaXml::Event;
using Kind = ZefaniaXml::Kind;

// One construct read at the reader's position: its event, the bytes it takes, and whether
// it was an empty-element tag (whose end follows as the next event); or why it is not
// well-formed.
struct Scanned {
    Event event;
    // Counted from the first byte of the construct, delimiters included; next() advances by
    // exactly this much.
    std::size_t length = 0;
    bool empty_element = false;
};
using Scan = std::expected<Scanned, std::string>;

// Only finds the extent of the reference and does not resolve it. For "&amp;" the name is "amp"
// and the length 5; "&;" is refused.
Scan scan_reference(std::string_view rest) {
    auto const end = rest.find(';');
    if (end == std::string_view::npos || end == 1)
        return std::unexpected("an \"&\" begins no reference");
    auto const name = rest.substr(1, end - 1);
    // The ";" found may lie far beyond a stray "&", as in "a & b <i>c;". White space or markup
    // characters in between show that no reference was meant.
    for (char c : name) {
        if (is_xml_space(c) || c == '<' || c == '&' || c == '>')
            return std::unexpected("an \"&\" begins no reference");
    }
    return Scanned{{Kind::Reference, name, {}, {}}, end + 1};
}

// Runs to the next "<" or "&", or to the end of the input. The caller has ruled out both as first
// character, so the length is at least 1.
Scan scan_text(std::string_view rest) {
    auto const text = rest.substr(0, rest.find_first_of("<&"));
    return Scanned{{Kind::Text, {}, text, {}}, text.size()};
}

// Comments, CDATA sections, the document type, and processing instructions with the XML
// declaration among them; nothing when `rest` begins none of these.
std::optional<Scan> scan_declaration(std::string_view rest) {
    if (rest.starts_with("<!--")) {
        // The search starts after the opening "<!--", so its own dashes cannot serve as the end:
        // "<!-->" is unclosed.
        auto const end = rest.find("-->", 4);
        if (end == std::string_view::npos)
            return std::unexpected("unclosed comment");
        return Scanned{{Kind::Comment, {}, {}, {}}, end + 3};
    }
    if (rest.starts_with("<![CDATA[")) {
        auto const end = rest.find("]]>", 9);
        if (end == std::string_view::npos)
            return std::unexpected("unclosed CDATA section");
        // Skips the 9 bytes of the opening mark. In "<![CDATA[a]]>" the end is found at 10, the
        // text is "a" and the length 13. The content is passed on as it stands, with "&" and "<"
        // as plain characters.
        return Scanned{{Kind::CData, {}, rest.substr(9, end - 9), {}}, end + 3};
    }
    // The document type is reported where it stands and read no further.
    if (starts_with_ignoring_ascii_case(rest, "<!DOCTYPE"))
        return Scanned{{Kind::DocumentType, {}, {}, {}}, 0};
    // Must follow the tests for comments, CDATA and the document type, which begin with the same
    // two characters.
    if (rest.starts_with("<!"))
        return std::unexpected("unknown markup declaration");
    if (rest.starts_with("<?")) {
        auto const end = rest.find("?>", 2);
        if (end == std::string_view::npos)
            return std::unexpected("unclosed processing instruction");
        auto const body = rest.substr(2, end - 2);
        // The character after "xml" is checked so that "<?xml-stylesheet ...?>" counts as an
        // instruction, not as the declaration.
        if (body.starts_with("xml") && (body.size() == 3 || is_xml_space(body[3])))
            return Scanned{{Kind::Declaration, {}, body.substr(3), {}}, end + 2};
        return Scanned{{Kind::Instruction, {}, {}, {}}, end + 2};
    }
    return std::nullopt;
}

// An end tag, which must close the innermost open element.
Scan scan_end_tag(std::string_view rest, std::vector<std::string_view> const& open) {
    std::size_t end = 2;
    while (end < rest.size() && !ends_name(rest[end]))
        ++end;
    auto const name = rest.substr(2, end - 2);
    // White space is allowed between the name and ">", as in "</VERS >", but not before the name.
    while (end < rest.size() && is_xml_space(rest[end]))
        ++end;
    if (name.empty() || end >= rest.size() || rest[end] != '>')
        return std::unexpected("malformed end tag");
    // Names are compared exactly, case and prefix included. The emptiness test comes first because
    // back() needs at least one element.
    if (!open.empty() && open.back() != name)
        return std::unexpected("expected </" + std::string(open.back()) + ">, found </" +
                               std::string(name) + ">");
    return Scanned{{Kind::End, name, {}, {}}, end + 1};
}

// A start tag with its raw attribute list; a ">" inside a quoted value does not end it.
Scan scan_start_tag(std::string_view rest) {
    std::size_t end = 1;
    while (end < rest.size() && !ends_name(rest[end]))
        ++end;
    auto const name = rest.substr(1, end - 1);
    if (name.empty())
        return std::unexpected("a \"<\" begins no tag");
    std::size_t const attributes_begin = end;
    // Holds the quote character that opened the current value, or 0 outside a value. Only the same
    // character closes it, so a '"' between single quotes is plain text.
    char quote = 0;
    while (end < rest.size()) {
        char const c = rest[end];
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            // Outside quotes a "<" ends the scan as well, so a tag that lacks its ">" is reported
            // here instead of swallowing the next tag.
            quote = c;
        } else if (c == '>' || c == '<') {
            break;
        }
        ++end;
    }
    if (end >= rest.size() || rest[end] != '>')
        return std::unexpected("unclosed start tag <" + std::string(name) + ">");
    // In "<BR/>" the name stops at the slash, which is then the byte before ">". It marks the
    // element as empty and is cut from the attribute text.
    bool const empty = end > attributes_begin && rest[end - 1] == '/';
    auto const attributes = rest.substr(attributes_begin, end - attributes_begin - (empty ? 1 : 0));
    return Scanned{{Kind::Start, name, {}, attributes}, end + 1, empty};
}

// Picks the scan function by the first characters. `rest` must not be empty, and the start tag
// comes last because it takes any "<" the others left.
Scan scan(std::string_view rest, std::vector<std::string_view> const& open) {
    if (rest.front() == '&')
        return scan_reference(rest);
    if (rest.front() != '<')
        return scan_text(rest);
    if (auto declaration = scan_declaration(rest))
        return std::move(*declaration);
    if (rest.starts_with("</"))
        return scan_end_tag(rest, open);
    return scan_start_tag(rest);
}

}  // namespace

// The position advances only after a successful scan, so the byte given is where the faulty
// construct begins, counted from 0.
Result<ZefaniaXml::Event> ZefaniaXml::malformed(std::string reason) const {
    return failure(Error("malformed XML at byte " + std::to_string(m_at), {std::move(reason)}));
}

Result<ZefaniaXml::Event> ZefaniaXml::next() {
    // Second half of an empty-element tag: "<BR/>" gives a Start event and, on the next call, this
    // End event. No input is consumed, and the name pushed at the start is popped here.
    if (m_pending_end) {
        Event event{Kind::End, *m_pending_end, {}, {}};
        m_pending_end.reset();
        m_open.pop_back();
        return event;
    }
    if (m_at >= m_text.size())
        return Event{Kind::EndOfDocument, {}, {}, {}};
    auto scanned = scan(m_text.substr(m_at), m_open);
    if (!scanned)
        return malformed(std::move(scanned).error());
    // A document type reports length 0, so the position stays put and a further call would return
    // the same event again.
    m_at += scanned->length;
    if (scanned->event.kind == Kind::Start) {
        // Empty elements are pushed too, which keeps the stack right between their two events.
        m_open.push_back(scanned->event.name);
        if (scanned->empty_element)
            m_pending_end = scanned->event.name;
    } else if (scanned->event.kind == Kind::End && !m_open.empty()) {
        m_open.pop_back();
    }
    return scanned->event;
}

// Walks the raw attribute text from left to right and returns the first value whose name matches
// exactly, case and prefix included. An absent attribute gives an empty optional, while a present
// one with an empty value gives an empty string. Syntax is checked up to the match and no further,
// and only the wanted value is decoded.
Result<std::optional<std::string>> element_attribute(std::string_view attributes,
                                                     std::string_view element_name,
                                                     std::string_view name) {
    auto const local = zefania_local_name(element_name);
    auto malformed = [&](std::string reason) {
        return failure(Error("malformed attribute in <" + local + ">", {std::move(reason)}));
    };
    std::size_t at = 0;
    while (true) {
        while (at < attributes.size() && is_xml_space(attributes[at]))
            ++at;
        if (at >= attributes.size())
            return std::optional<std::string>();
        std::size_t name_end = at;
        while (name_end < attributes.size() && !ends_name(attributes[name_end]))
            ++name_end;
        auto const attribute = attributes.substr(at, name_end - at);
        if (attribute.empty())
            return malformed("an attribute has no name");
        at = name_end;
        while (at < attributes.size() && is_xml_space(attributes[at]))
            ++at;
        if (at >= attributes.size() || attributes[at] != '=')
            return malformed("attribute " + std::string(attribute) + " has no value");
        ++at;
        while (at < attributes.size() && is_xml_space(attributes[at]))
            ++at;
        if (at >= attributes.size() || (attributes[at] != '"' && attributes[at] != '\''))
            return malformed("the value of " + std::string(attribute) + " is not quoted");
        char const quote = attributes[at];
        auto const value_end = attributes.find(quote, at + 1);
        if (value_end == std::string_view::npos)
            return malformed("the value of " + std::string(attribute) + " is not closed");
        auto const raw = attributes.substr(at + 1, value_end - at - 1);
        at = value_end + 1;
        // The closing quote must be followed by white space or the end of the list, so a="1"b="2"
        // is refused.
        if (at < attributes.size() && !is_xml_space(attributes[at]))
            return malformed("attributes are not separated by white space");
        if (attribute != name)
            continue;
        std::string value;
        for (std::size_t index = 0; index < raw.size(); ++index) {
            char const c = raw[index];
            if (c == '&') {
                auto const semicolon = raw.find(';', index);
                Result<std::string> character =
                    semicolon == std::string_view::npos
                        ? failure("an \"&\" begins no reference")
                        : resolve_zefania_reference(raw.substr(index + 1, semicolon - index - 1));
                if (!character)
                    return failure(
                        Error("malformed value of " + std::string(name) + " in <" + local + ">",
                              {character.error().render()}));
                value += *character;
                // Moves to the ";" and lets the loop step past it. In "a&amp;b" the index goes
                // from 1 to 5, and "b" is read next.
                index = semicolon;
            } else if (c == '<') {
                return failure(
                    Error("malformed value of " + std::string(name) + " in <" + local + ">",
                          {"\"<\" in an attribute value"}));
            } else {
                // Literal tabs and line breaks become spaces, as XML asks for attribute values.
                // Characters written as references took the branch above and are not changed here.
                value.push_back(c == '\t' || c == '\n' || c == '\r' ? ' ' : c);
            }
        }
        return std::optional<std::string>(std::string(trim(value)));
    }
}

}  // namespace tamsel::import
