#include "engine/reference/reference_pattern.h"

#include <vector>

#include <unicode/uchar.h>

#include "base/text.h"

namespace tamsel {
namespace {

// Stands for a byte that is not part of valid UTF-8; it belongs to no class.
constexpr char32_t invalid_byte = 0xFFFFFFFF;

struct Character {
    std::size_t offset;
    char32_t code_point;
    bool white_space;
    bool digit;
};

// Case-insensitive [a-z]: the Kelvin sign and the long s fold to k and s.
bool is_letter(char32_t c) {
    return (c < 0x80 && (c | 0x20) >= 'a' && (c | 0x20) <= 'z') || c == 0x212A || c == 0x17F;
}

// The class of the book text after its first letter: [a-z0-9 .].
bool is_book_character(char32_t c) {
    return is_letter(c) || (c >= '0' && c <= '9') || c == ' ' || c == '.';
}

struct Run {
    std::size_t begin;
    std::size_t end;
};

class Matcher {
  public:
    explicit Matcher(std::string_view text) : m_text(text) {
        for (std::size_t offset = 0; offset < text.size();) {
            auto decoded = decode_utf8(text, offset);
            char32_t c = decoded ? decoded->code_point : invalid_byte;
            bool digit = decoded &&
                         (c < 0x80 ? (c >= '0' && c <= '9')
                                   : u_charType(static_cast<UChar32>(c)) == U_DECIMAL_DIGIT_NUMBER);
            m_characters.push_back({offset, c, decoded && is_white_space(c), digit});
            offset += decoded ? decoded->length : 1;
        }
        std::size_t count = m_characters.size();
        m_white_space_end.assign(count + 1, count);
        m_digit_end.assign(count + 1, count);
        m_next_space.assign(count + 1, count);
        for (std::size_t index = count; index-- > 0;) {
            auto const& c = m_characters[index];
            m_white_space_end[index] = c.white_space ? m_white_space_end[index + 1] : index;
            m_digit_end[index] = c.digit ? m_digit_end[index + 1] : index;
            m_next_space[index] = c.code_point == ' ' ? index : m_next_space[index + 1];
        }
    }

    std::optional<ReferenceMatch> match() const {
        std::size_t count = m_characters.size();
        std::size_t start = m_white_space_end[0];
        std::size_t letter = start;
        if (start < count && is_one_to_six(start))
            letter = m_white_space_end[start + 1];
        if (letter >= count || !is_letter(m_characters[letter].code_point))
            return std::nullopt;
        // The book text is lazy: it ends at the first place where the rest matches.
        for (std::size_t end = letter + 1;; ++end) {
            if (auto rest = match_rest(end)) {
                rest->book = piece(start, end);
                return rest;
            }
            if (end == count || !is_book_character(m_characters[end].code_point))
                return std::nullopt;
        }
    }

  private:
    bool is_one_to_six(std::size_t index) const {
        char32_t c = m_characters[index].code_point;
        return c >= '1' && c <= '6';
    }

    bool at(std::size_t index, char32_t c) const {
        return index < m_characters.size() && m_characters[index].code_point == c;
    }

    bool white_space_to_end(std::size_t index) const {
        return m_white_space_end[index] == m_characters.size();
    }

    std::optional<Run> digits_at(std::size_t index) const {
        if (index >= m_characters.size() || !m_characters[index].digit)
            return std::nullopt;
        return Run{index, m_digit_end[index]};
    }

    // \s*[: ]\s*(\d+) from `index`. The separator is a colon after the white space, or one
    // of the spaces inside it; character classes do not overlap otherwise, so there is at
    // most one way to match.
    std::optional<Run> verse_after(std::size_t index) const {
        std::size_t separator = m_white_space_end[index];
        if (at(separator, ':'))
            return digits_at(m_white_space_end[separator + 1]);
        if (m_next_space[index] < separator)
            return digits_at(separator);
        return std::nullopt;
    }

    // \s*-\s*(\d+) from `index`.
    std::optional<Run> end_verse_after(std::size_t index) const {
        std::size_t hyphen = m_white_space_end[index];
        if (!at(hyphen, '-'))
            return std::nullopt;
        return digits_at(m_white_space_end[hyphen + 1]);
    }

    // Everything after the book text, to the end: the optional groups are tried first.
    std::optional<ReferenceMatch> match_rest(std::size_t index) const {
        auto chapter = digits_at(m_white_space_end[index]);
        if (!chapter)
            return std::nullopt;
        ReferenceMatch match;
        match.chapter = piece(*chapter);
        if (auto verse = verse_after(chapter->end)) {
            auto end_verse = end_verse_after(verse->end);
            if (end_verse && white_space_to_end(end_verse->end)) {
                match.verse = piece(*verse);
                match.end_verse = piece(*end_verse);
                return match;
            }
            if (white_space_to_end(verse->end)) {
                match.verse = piece(*verse);
                return match;
            }
        }
        if (white_space_to_end(chapter->end))
            return match;
        return std::nullopt;
    }

    std::size_t offset(std::size_t index) const {
        return index < m_characters.size() ? m_characters[index].offset : m_text.size();
    }
    std::string_view piece(std::size_t begin, std::size_t end) const {
        return m_text.substr(offset(begin), offset(end) - offset(begin));
    }
    std::string_view piece(Run run) const { return piece(run.begin, run.end); }

    std::string_view m_text;
    std::vector<Character> m_characters;
    // For each character index: the first index at or after it that is not white space,
    // that is not a digit, and that is a plain space (the character count when none).
    std::vector<std::size_t> m_white_space_end;
    std::vector<std::size_t> m_digit_end;
    std::vector<std::size_t> m_next_space;
};

}  // namespace

std::optional<ReferenceMatch> match_reference_pattern(std::string_view text) {
    return Matcher(text).match();
}

}  // namespace tamsel
