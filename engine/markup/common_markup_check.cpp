#include "engine/markup/common_markup_check.h"

#include <array>
#include <cstdint>
#include <string>

#include "base/text.h"
#include "engine/markup/markup_rules.h"

namespace tamsel {
namespace {

// Deeper fragments are rare and go to the full check, which has no depth limit.
constexpr std::size_t max_depth = 64;

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool is_lower(char c) {
    return c >= 'a' && c <= 'z';
}

class Scanner {
  public:
    // With `words`, the text outside notes is gathered too, as markup_to_text gives it: the
    // words joined by single spaces.
    Scanner(std::string_view text, std::string* words) : m_text(text), m_words(words) {}

    bool run() {
        while (m_position < m_text.size()) {
            char c = m_text[m_position];
            if (c == '<') {
                if (!tag())
                    return false;
            } else if (c == '&') {
                if (!named_reference())
                    return false;
            } else if (std::size_t run = plain_run(); run > 0) {
                if (collecting())
                    word_characters(m_text.substr(m_position, run));
                m_position += run;
            } else if (!text_character()) {
                return false;
            }
        }
        return m_depth == 0;
    }

  private:
    bool at(std::size_t offset, char c) const {
        return offset < m_text.size() && m_text[offset] == c;
    }

    void skip_space() {
        while (m_position < m_text.size() && is_space(m_text[m_position]))
            ++m_position;
    }

    // A lower-case ASCII name; what follows must end it the way XML does, or the name is
    // one the full check has to read (digits, colons, other letters).
    std::string_view name() {
        std::size_t start = m_position;
        while (m_position < m_text.size() && is_lower(m_text[m_position]))
            ++m_position;
        if (m_position >= m_text.size())
            return {};
        char next = m_text[m_position];
        if (!is_space(next) && next != '>' && next != '/' && next != '=')
            return {};
        return m_text.substr(start, m_position - start);
    }

    bool named_reference() {
        struct Named {
            std::string_view reference;
            char character;
        };
        static constexpr Named names[] = {
            {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
        auto rest = m_text.substr(m_position);
        for (auto const& named : names) {
            if (rest.starts_with(named.reference)) {
                m_position += named.reference.size();
                if (collecting())
                    word_characters(std::string_view(&named.character, 1));
                return true;
            }
        }
        return false;
    }

    // One character of text or of an attribute value: refused when XML does not allow it,
    // else whether it is white space.
    enum Character { Refused, Space, Other };
    Character character() {
        auto byte = static_cast<unsigned char>(m_text[m_position]);
        if (byte < 0x80) {
            if (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r')
                return Refused;
            ++m_position;
            return is_space(static_cast<char>(byte)) ? Space : Other;
        }
        auto decoded = decode_utf8(m_text, m_position);
        if (!decoded || decoded->code_point == 0xFFFE || decoded->code_point == 0xFFFF)
            return Refused;
        m_position += decoded->length;
        return is_white_space(decoded->code_point) ? Space : Other;
    }

    // The length of the run of printable ASCII text from here that needs no look of its
    // own: no white space, no "<", "&" or ">" (which may end "]]>").
    std::size_t plain_run() const {
        std::size_t end = m_position;
        while (end < m_text.size()) {
            char c = m_text[end];
            if (c <= ' ' || c >= 0x7F || c == '<' || c == '&' || c == '>')
                break;
            ++end;
        }
        return end - m_position;
    }

    bool text_character() {
        // "]]>" may not stand in text.
        if (m_text[m_position] == '>' && m_position >= 2 && m_text[m_position - 1] == ']' &&
            m_text[m_position - 2] == ']')
            return false;
        std::size_t start = m_position;
        auto kind = character();
        if (kind == Refused)
            return false;
        if (collecting()) {
            if (kind == Space)
                m_word_break = true;
            else
                word_characters(m_text.substr(start, m_position - start));
        }
        return true;
    }

    bool collecting() const { return m_words && m_note_depth == 0; }

    // Characters of a word; a break seen since the last word becomes one space, and none
    // stands before the first word.
    void word_characters(std::string_view characters) {
        if (m_word_break && !m_words->empty())
            m_words->push_back(' ');
        m_word_break = false;
        m_words->append(characters);
    }

    // What the start of an element adds to the text: a break between words for the
    // line-like elements (inside notes too), and the note whose text is left out.
    void started(MarkupElement const& element, bool empty) {
        if (!m_words)
            return;
        auto name = element.name;
        if (same_name(name, "br") || same_name(name, "h") || same_name(name, "l") ||
            same_name(name, "p"))
            m_word_break = true;
        else if (same_name(name, "note") && !empty)
            ++m_note_depth;
    }

    bool tag() {
        ++m_position;
        if (at(m_position, '/'))
            return end_tag();
        auto element_name = name();
        auto const* element = find_markup_element(element_name);
        if (!element)
            return false;
        unsigned seen = 0;
        while (true) {
            std::size_t before = m_position;
            skip_space();
            if (at(m_position, '>')) {
                ++m_position;
                if (m_depth == max_depth)
                    return false;
                m_open[m_depth++] = element;
                started(*element, false);
                return true;
            }
            if (at(m_position, '/') && at(m_position + 1, '>')) {
                m_position += 2;
                started(*element, true);
                return true;
            }
            if (m_position == before)
                return false;
            if (!attribute(*element, seen))
                return false;
        }
    }

    bool attribute(MarkupElement const& element, unsigned& seen) {
        auto attribute_name = name();
        auto index = find_markup_attribute(element, attribute_name);
        if (index < 0 || (seen & (1u << index)))
            return false;
        seen |= 1u << index;
        skip_space();
        if (!at(m_position, '='))
            return false;
        ++m_position;
        skip_space();
        if (m_position >= m_text.size())
            return false;
        char quote = m_text[m_position];
        if (quote != '"' && quote != '\'')
            return false;
        std::size_t start = ++m_position;
        while (true) {
            if (m_position >= m_text.size())
                return false;
            char c = m_text[m_position];
            if (c == quote)
                break;
            // References and white space other than spaces change the value the full
            // check sees; leave those to it.
            if (c == '<' || c == '&' || c == '\t' || c == '\n' || c == '\r')
                return false;
            if (character() == Refused)
                return false;
        }
        auto value = m_text.substr(start, m_position - start);
        ++m_position;
        return !check_markup_value(element.attributes[index].rule, value);
    }

    bool end_tag() {
        ++m_position;
        auto element_name = name();
        skip_space();
        if (!at(m_position, '>') || m_depth == 0 ||
            !same_name(m_open[m_depth - 1]->name, element_name))
            return false;
        ++m_position;
        --m_depth;
        if (m_words && same_name(element_name, "note"))
            --m_note_depth;
        return true;
    }

    std::string_view m_text;
    std::size_t m_position = 0;
    std::array<MarkupElement const*, max_depth> m_open{};
    std::size_t m_depth = 0;
    std::string* m_words;
    std::size_t m_note_depth = 0;
    bool m_word_break = false;
};

}  // namespace

bool accepts_common_markup(std::string_view markup) {
    return Scanner(markup, nullptr).run();
}

bool collect_common_markup_words(std::string_view markup, std::string& words) {
    words.clear();
    return Scanner(markup, &words).run();
}

}  // namespace tamsel
