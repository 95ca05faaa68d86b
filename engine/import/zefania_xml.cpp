#include "engine/import/zefania_xml.h"

#include "base/integer.h"
#include "base/text.h"

namespace tamsel::import {

namespace {

bool is_xml_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool ends_name(char c) {
    return is_xml_space(c) || c == '/' || c == '>' || c == '=' || c == '<';
}

}  // namespace

std::string zefania_local_name(std::string_view name) {
    auto const colon = name.find(':');
    if (colon != std::string_view::npos)
        name.remove_prefix(colon + 1);
    return ascii_lowercase(name);
}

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
        std::string_view hex = digits;
        if (hex.starts_with('+'))
            hex.remove_prefix(1);
        std::string message;
        if (digits.empty())
            message = empty_integer_text;
        else if (hex.empty())
            message = invalid_digit_text;
        std::uint64_t wide = 0;
        for (char c : hex) {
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
    if ((value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF)
        return failure("character reference &" + std::string(name) + "; is not a character");
    std::string character;
    append_utf8(character, value);
    return character;
}

Result<ZefaniaXml::Event> ZefaniaXml::malformed(std::string reason) const {
    return failure(Error("malformed XML at byte " + std::to_string(m_at), {std::move(reason)}));
}

Result<ZefaniaXml::Event> ZefaniaXml::next() {
    if (m_pending_end) {
        Event event{Kind::End, *m_pending_end, {}, {}};
        m_pending_end.reset();
        m_open.pop_back();
        return event;
    }
    if (m_at >= m_text.size()) {
        if (!m_open.empty())
            return Event{Kind::EndOfDocument, {}, {}, {}};
        return Event{Kind::EndOfDocument, {}, {}, {}};
    }
    std::string_view const rest = m_text.substr(m_at);
    if (rest.front() == '&') {
        auto const end = rest.find(';');
        if (end == std::string_view::npos || end == 1)
            return malformed("an \"&\" begins no reference");
        auto const name = rest.substr(1, end - 1);
        for (char c : name) {
            if (is_xml_space(c) || c == '<' || c == '&' || c == '>')
                return malformed("an \"&\" begins no reference");
        }
        m_at += end + 1;
        return Event{Kind::Reference, name, {}, {}};
    }
    if (rest.front() != '<') {
        auto const end = rest.find_first_of("<&");
        auto const text = rest.substr(0, end);
        m_at += text.size();
        return Event{Kind::Text, {}, text, {}};
    }
    if (rest.starts_with("<!--")) {
        auto const end = rest.find("-->", 4);
        if (end == std::string_view::npos)
            return malformed("unclosed comment");
        m_at += end + 3;
        return Event{Kind::Comment, {}, {}, {}};
    }
    if (rest.starts_with("<![CDATA[")) {
        auto const end = rest.find("]]>", 9);
        if (end == std::string_view::npos)
            return malformed("unclosed CDATA section");
        m_at += end + 3;
        return Event{Kind::CData, {}, rest.substr(9, end - 9), {}};
    }
    if (starts_with_ignoring_ascii_case(rest, "<!DOCTYPE"))
        return Event{Kind::DocumentType, {}, {}, {}};
    if (rest.starts_with("<!"))
        return malformed("unknown markup declaration");
    if (rest.starts_with("<?")) {
        auto const end = rest.find("?>", 2);
        if (end == std::string_view::npos)
            return malformed("unclosed processing instruction");
        auto const body = rest.substr(2, end - 2);
        m_at += end + 2;
        if (body.starts_with("xml") && (body.size() == 3 || is_xml_space(body[3])))
            return Event{Kind::Declaration, {}, body.substr(3), {}};
        return Event{Kind::Instruction, {}, {}, {}};
    }
    if (rest.starts_with("</")) {
        std::size_t end = 2;
        while (end < rest.size() && !ends_name(rest[end]))
            ++end;
        auto const name = rest.substr(2, end - 2);
        while (end < rest.size() && is_xml_space(rest[end]))
            ++end;
        if (name.empty() || end >= rest.size() || rest[end] != '>')
            return malformed("malformed end tag");
        if (!m_open.empty() && m_open.back() != name)
            return malformed("expected </" + std::string(m_open.back()) + ">, found </" +
                             std::string(name) + ">");
        m_at += end + 1;
        if (!m_open.empty())
            m_open.pop_back();
        return Event{Kind::End, name, {}, {}};
    }
    std::size_t end = 1;
    while (end < rest.size() && !ends_name(rest[end]))
        ++end;
    auto const name = rest.substr(1, end - 1);
    if (name.empty())
        return malformed("a \"<\" begins no tag");
    std::size_t const attributes_begin = end;
    char quote = 0;
    while (end < rest.size()) {
        char const c = rest[end];
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>' || c == '<') {
            break;
        }
        ++end;
    }
    if (end >= rest.size() || rest[end] != '>')
        return malformed("unclosed start tag <" + std::string(name) + ">");
    bool const empty = end > attributes_begin && rest[end - 1] == '/';
    auto const attributes = rest.substr(attributes_begin, end - attributes_begin - (empty ? 1 : 0));
    m_at += end + 1;
    m_open.push_back(name);
    if (empty)
        m_pending_end = name;
    return Event{Kind::Start, name, {}, attributes};
}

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
                index = semicolon;
            } else if (c == '<') {
                return failure(
                    Error("malformed value of " + std::string(name) + " in <" + local + ">",
                          {"\"<\" in an attribute value"}));
            } else {
                value.push_back(c == '\t' || c == '\n' || c == '\r' ? ' ' : c);
            }
        }
        return std::optional<std::string>(std::string(trim(value)));
    }
}

}  // namespace tamsel::import
