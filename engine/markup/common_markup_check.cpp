#include "engine/markup/common_markup_check.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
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

// What a byte is to the scanner's tight loops, one table lookup per byte: most of a
// fragment is runs of these, and a lookup costs less than the comparisons it replaces.
enum ByteClass : std::uint8_t {
    Special = 0,    // needs its own look: "<", "&", ">", controls, bytes beyond ASCII
    Printable = 1,  // printable ASCII that text and attribute values take as it is
    SpaceByte = 2,  // space, tab, line feed, carriage return
    QuoteByte = 3,  // either quotation mark: printable in text, the end of a value
};

constexpr std::array<ByteClass, 256> byte_classes = [] {
    std::array<ByteClass, 256> classes{};
    for (int byte = 0x20; byte < 0x7F; ++byte)
        classes[byte] = Printable;
    classes['<'] = classes['&'] = classes['>'] = Special;
    classes[' '] = classes['\t'] = classes['\n'] = classes['\r'] = SpaceByte;
    classes['"'] = classes['\''] = QuoteByte;
    return classes;
}();

ByteClass byte_class(char c) {
    return byte_classes[static_cast<unsigned char>(c)];
}

// Runs of text and attribute values are a few bytes long between tags, so a byte-at-a-time
// loop spends most of its time mispredicting where each run ends. Eight bytes are looked at
// together instead, and the first byte that ends the run is found from the word's flags.
constexpr std::uint64_t ones = 0x0101010101010101u;
constexpr std::uint64_t high_bits = 0x8080808080808080u;

// The high bit of each byte of `word` below `bound` (at most 0x80) is set. A borrow may also
// flag bytes more significant than such a byte, never less significant ones, so the least
// significant flag is exact, which is all that finding the first one needs.
constexpr std::uint64_t bytes_below(std::uint64_t word, std::uint8_t bound) {
    return (word - ones * bound) & ~word & high_bits;
}

constexpr std::uint64_t bytes_equal(std::uint64_t word, char c) {
    return bytes_below(word ^ (ones * static_cast<unsigned char>(c)), 1);
}

// Which bytes end a run: a control character (or a space too, below 0x21, while words are
// gathered), any byte beyond ASCII, and the markup's own characters.
constexpr std::uint64_t text_stops(std::uint64_t word, std::uint8_t below) {
    return bytes_below(word, below) | (word & high_bits) | bytes_equal(word, '\x7F') |
           bytes_equal(word, '<') | bytes_equal(word, '&') | bytes_equal(word, '>');
}

constexpr std::uint64_t value_stops(std::uint64_t word, char quote) {
    return bytes_below(word, 0x20) | (word & high_bits) | bytes_equal(word, quote) |
           bytes_equal(word, '<') | bytes_equal(word, '&');
}

// How far the callers' byte-at-a-time loops may skip from `from`: to the first byte that
// `stops` flags, or to where fewer than eight bytes remain. Every byte that ends a run is
// flagged, so no such byte is skipped. On a big-endian machine the first byte is the most
// significant, which a borrow may flag falsely: the skip then ends early, and the byte loops
// go on from there.
template <typename Stops>
std::size_t skip_unflagged(std::string_view text, std::size_t from, Stops stops) {
    while (from + 8 <= text.size()) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + from, sizeof word);
        if (std::uint64_t flags = stops(word)) {
            if constexpr (std::endian::native == std::endian::little)
                return from + static_cast<std::size_t>(std::countr_zero(flags)) / 8;
            else
                return from + static_cast<std::size_t>(std::countl_zero(flags)) / 8;
        }
        from += 8;
    }
    return from;
}

class Scanner {
  public:
    // With `words`, the text outside notes is gathered too, as markup_to_text gives it: the
    // words joined by single spaces. With `parts`, what the search index takes: the text as
    // the XML reader hands it over and the w elements' strong values.
    Scanner(std::string_view text, std::string* words, MarkupSearchParts* parts = nullptr)
        : m_text(text), m_words(words), m_parts(parts) {}

    bool run() {
        // The XML reader turns line ends into line feeds; text with a carriage return is
        // left to it rather than copied here.
        if (m_parts && m_text.find('\r') != std::string_view::npos)
            return false;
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
                else if (m_parts)
                    m_parts->text.append(m_text.substr(m_position, run));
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
                else if (m_parts)
                    m_parts->text.push_back(named.character);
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

    // The length of the run of ASCII text from here that needs no look of its own: no "<",
    // "&" or ">" (which may end "]]>"), no control character, and no white space while the
    // words are gathered (a check alone takes the four ASCII white spaces as they are).
    std::size_t plain_run() const {
        std::size_t const size = m_text.size();
        // The words' run stops at every byte the word loop flags; the check's also takes
        // the white space that the word loop stops at, in the loop below.
        std::uint8_t const below = m_words ? 0x21 : 0x20;
        std::size_t end = skip_unflagged(
            m_text, m_position, [below](std::uint64_t word) { return text_stops(word, below); });
        if (m_words) {
            while (end < size && (byte_class(m_text[end]) & 1))  // Printable or QuoteByte
                ++end;
        } else {
            while (end < size && byte_class(m_text[end]) != Special)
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
        } else if (m_parts) {
            m_parts->text.append(m_text.substr(start, m_position - start));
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
        if (m_parts && same_name(element.name, "br"))
            m_parts->text.push_back(' ');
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
        std::size_t const size = m_text.size();
        while (true) {
            m_position = skip_unflagged(m_text, m_position, [quote](std::uint64_t word) {
                return value_stops(word, quote);
            });
            if (m_position >= size)
                return false;
            char c = m_text[m_position];
            auto kind = byte_class(c);
            if (kind == Printable || (kind == QuoteByte && c != quote) || c == ' ') {
                ++m_position;
                continue;
            }
            if (c == quote)
                break;
            // References and white space other than spaces change the value the full
            // check sees; leave those to it.
            if (c == '<' || c == '&' || kind == SpaceByte)
                return false;
            if (character() == Refused)
                return false;
        }
        auto value = m_text.substr(start, m_position - start);
        ++m_position;
        if (!is_good_markup_value(element.attributes[index].rule, value))
            return false;
        // Values here hold no reference and no white space but spaces, so they are what the
        // XML reader gives.
        if (m_parts && element.attributes[index].rule == ValueRule::Strong)
            m_parts->strong.emplace_back(value);
        return true;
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
    // Only the first m_depth entries are ever read, so the array is left unfilled: every
    // fragment makes a scanner, and clearing it would cost more than most fragments' scan.
    std::array<MarkupElement const*, max_depth> m_open;
    std::size_t m_depth = 0;
    std::string* m_words;
    MarkupSearchParts* m_parts;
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

bool collect_common_search_parts(std::string_view markup, MarkupSearchParts& parts) {
    parts.text.clear();
    parts.strong.clear();
    return Scanner(markup, nullptr, &parts).run();
}

}  // namespace tamsel
