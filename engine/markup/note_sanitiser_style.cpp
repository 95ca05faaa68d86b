/*
 * Reads a style attribute into name and value pairs and writes back those whose name is on a fixed
 * list. DeclarationReader moves forward through the text, taking a name, a colon and a value in
 * turn; a faulty declaration is still read to its semicolon, so that the next one starts in the
 * right place. filter_note_style joins the kept pairs into new text.
 */
#include "engine/markup/note_sanitiser_style.h"

#include <array>

#include "base/text.h"

namespace tamsel {

namespace {

// Names are compared whole, so a shorthand such as margin or background is not covered by the
// longer name listed here.
constexpr std::array<std::string_view, 7> note_style_properties = {
    "color",      "background-color", "font-family", "font-size",
    "text-align", "line-height",      "margin-left",
};

bool is_css_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

bool is_name_character(char c) {
    auto const byte = static_cast<unsigned char>(c);
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || byte >= 0x80;
}

std::string_view trim_css_space(std::string_view text) {
    while (!text.empty() && is_css_space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && is_css_space(text.back()))
        text.remove_suffix(1);
    return text;
}

class DeclarationReader {
  public:
    explicit DeclarationReader(std::string_view text) : m_text(text) {}

    std::vector<StyleDeclaration> read_all() {
        std::vector<StyleDeclaration> declarations;
        while (true) {
            skip_separators();
            if (at_end())
                break;
            // Something other than a separator stands here, so each turn consumes at least one
            // character, in the name or in read_value, and the loop ends.
            auto const name_start = m_position;
            while (!at_end() && is_name_character(current()))
                ++m_position;
            auto const name = m_text.substr(name_start, m_position - name_start);
            // A digit cannot start an identifier; neither can a hyphen followed by one.
            bool valid = !name.empty() && !(name[0] >= '0' && name[0] <= '9') &&
                         !(name.size() > 1 && name[0] == '-' && name[1] >= '0' && name[1] <= '9');
            skip_space_and_comments();
            // In "color red; font-size: 2em" the missing colon only marks the first declaration as
            // invalid; read_value still takes "red;" and the second is read whole.
            if (!at_end() && current() == ':')
                ++m_position;
            else
                valid = false;
            std::string value;
            if (!read_value(value))
                valid = false;
            auto const trimmed = trim_css_space(value);
            if (valid && !trimmed.empty())
                declarations.push_back({std::string(name), std::string(trimmed)});
        }
        return declarations;
    }

  private:
    bool at_end() const { return m_position >= m_text.size(); }
    char current() const { return m_text[m_position]; }
    bool at_comment() const { return m_text.substr(m_position, 2) == "/*"; }

    // An unterminated comment runs to the end of the text.
    void skip_comment() {
        auto const end = m_text.find("*/", m_position + 2);
        m_position = end == std::string_view::npos ? m_text.size() : end + 2;
    }

    void skip_space_and_comments() {
        while (!at_end()) {
            if (is_css_space(current()))
                ++m_position;
            else if (at_comment())
                skip_comment();
            else
                break;
        }
    }

    void skip_separators() {
        while (!at_end()) {
            skip_space_and_comments();
            if (at_end() || current() != ';')
                break;
            ++m_position;
        }
    }

    // Reads up to the semicolon that ends the declaration (which is consumed) or to the end.
    // Returns false when the value holds a string broken by a line end, which makes the
    // whole declaration invalid.
    bool read_value(std::string& value) {
        bool well_formed = true;
        // A stack of the closing brackets still awaited. In "url(a;b);" the first semicolon comes
        // while ")" is awaited and is kept; the second finds the stack empty and ends the value. A
        // closing bracket other than the awaited one is plain text.
        std::string closers;
        while (!at_end()) {
            char const c = current();
            if (at_comment()) {
                skip_comment();
                if (!value.empty() && !is_css_space(value.back()))
                    value += ' ';
                continue;
            }
            if (c == ';' && closers.empty()) {
                ++m_position;
                break;
            }
            if (c == '"' || c == '\'') {
                if (!read_string(value))
                    well_formed = false;
                continue;
            }
            value += c;
            ++m_position;
            // The escaped character is taken along with its backslash, so "\;" ends nothing and
            // "\(" opens nothing.
            if (c == '\\') {
                if (!at_end())
                    value += m_text[m_position++];
            } else if (c == '(') {
                closers += ')';
            } else if (c == '[') {
                closers += ']';
            } else if (c == '{') {
                closers += '}';
            } else if (!closers.empty() && c == closers.back()) {
                closers.pop_back();
            }
        }
        return well_formed;
    }

    // A string ends at its closing quote or at the end of the text; a bare line end breaks it
    // and is left for the value to read.
    bool read_string(std::string& value) {
        char const quote = current();
        value += quote;
        ++m_position;
        while (!at_end()) {
            char const c = current();
            // An escaped line end does not get here, because the backslash below takes it along;
            // in the same way an escaped quote does not close the string.
            if (c == '\n' || c == '\r' || c == '\f')
                return false;
            value += c;
            ++m_position;
            if (c == quote)
                return true;
            if (c == '\\' && !at_end())
                value += m_text[m_position++];
        }
        return true;
    }

    std::string_view m_text;
    std::size_t m_position = 0;
};

}  // namespace

std::vector<StyleDeclaration> parse_style_declarations(std::string_view style) {
    return DeclarationReader(style).read_all();
}

bool is_note_style_property(std::string_view property) {
    for (auto const allowed : note_style_properties) {
        if (equals_ignoring_ascii_case(property, allowed))
            return true;
    }
    return false;
}

std::string filter_note_style(std::string_view style) {
    std::string filtered;
    for (auto const& declaration : parse_style_declarations(style)) {
        if (!is_note_style_property(declaration.property))
            continue;
        // Written before each kept declaration but the first, so a dropped one leaves no stray
        // semicolon: "COLOR: Red; position: fixed; font-size: 12px" gives "color: Red; font-size:
        // 12px". A bracket or string left open runs to the end of the input, so it can only be in
        // the last declaration and swallows none after it.
        if (!filtered.empty())
            filtered += "; ";
        filtered += ascii_lowercase(declaration.property);
        filtered += ": ";
        filtered += declaration.value;
    }
    return filtered;
}

}  // namespace tamsel
