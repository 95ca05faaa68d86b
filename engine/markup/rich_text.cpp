/*
 * Turns rich text (RTF) into markup in one pass. A step changes the formatting, saves or restores
 * it at a brace, or gathers a run of text. Characters from runs, escapes and symbols all leave
 * through emit_piece, which alone decides whether a piece is thrown away, attached as a Strong's
 * list or wrapped in tags; line breaks are written directly. The count of fallback characters to
 * skip and a waiting half of a surrogate pair live between steps, outside the saved formatting.
 */
#include "engine/markup/rich_text.h"

#include <charconv>
#include <cstdint>
#include <iterator>
#include <optional>
#include <vector>

#include "base/text.h"
#include "engine/markup/rich_text_code_pages.h"
#include "engine/markup/rich_text_strongs.h"
#include "engine/markup/stored_markup.h"

namespace tamsel {

namespace {

// The formatting in force; saved whole at every "{" and restored at its "}".
struct Formatting {
    std::uint64_t fallback_count = 1;  // characters skipped after each Unicode escape
    std::uint16_t code_page = 1252;    // of byte escapes
    bool skip = false;                 // a destination whose text is thrown away
    bool bold = false;
    bool italic = false;
    bool small_capitals = false;
    bool red = false;
    bool superscript = false;
    bool ignorable_pending = false;  // after "\*": the next control word decides on skipping
};

// Destinations whose text is never shown.
constexpr std::string_view skipped_destinations[] = {
    "fonttbl", "colortbl", "stylesheet", "info",         "pict",
    "objdata", "fldinst",  "generator",  "txfieldstart", "txfielddatadef"};

bool is_ascii_letter(char32_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_ascii_digit(char32_t c) {
    return c >= '0' && c <= '9';
}

// The byte of a two-character hexadecimal escape; a plus sign before one digit counts too.
std::optional<std::uint8_t> escaped_byte(char32_t first, char32_t second) {
    auto const low = hex_digit_value(second);
    if (!low)
        return std::nullopt;
    if (first == '+')
        return static_cast<std::uint8_t>(*low);
    auto const high = hex_digit_value(first);
    if (!high)
        return std::nullopt;
    // "e9" gives 14 * 16 + 9 = 233, while "+5" has already returned 5 above.
    return static_cast<std::uint8_t>(*high * 16 + *low);
}

std::u32string decode_characters(std::string_view text) {
    // The text is repaired first because the loop below uses each decoded character without
    // testing that there is one.
    auto const valid = to_valid_utf8(text);
    std::u32string characters;
    characters.reserve(valid.size());
    std::size_t offset = 0;
    while (offset < valid.size()) {
        auto const decoded = decode_utf8(valid, offset);
        characters += decoded->code_point;
        offset += decoded->length;
    }
    return characters;
}

class RichTextReader {
  public:
    explicit RichTextReader(std::string_view rich_text) : m_text(decode_characters(rich_text)) {}

    // To be called once: the position stays at the end and the output is moved out.
    std::string read() {
        while (m_position < m_text.size())
            step();
        if (m_pending_high_surrogate)
            emit(U'\uFFFD');
        m_strongs.finish(m_out);
        return std::move(m_out);
    }

  private:
    void step() {
        char32_t const c = m_text[m_position];
        if (c == '\\') {
            read_backslash();
        } else if (c == 0 || c == '\n' || c == '\r') {
            // Line ends and zeros in the source are not text: they write nothing and do not use up
            // a fallback character.
            ++m_position;
        } else if (c == '{') {
            m_groups.push_back(m_state);
            // Skipping stops at a brace; a fallback shorter than announced would otherwise take
            // text from beyond it.
            m_to_skip = 0;
            ++m_position;
        } else if (c == '}') {
            // A "}" too many resets everything, as if the text started again.
            if (m_groups.empty()) {
                m_state = Formatting{};
            } else {
                // This also ends a skipped destination, because skip was set after the state was
                // saved. Groups inside the destination inherit skip and stay silent.
                m_state = m_groups.back();
                m_groups.pop_back();
            }
            m_to_skip = 0;
            ++m_position;
        } else if (m_to_skip > 0) {
            --m_to_skip;
            ++m_position;
        } else {
            if (m_pending_high_surrogate) {
                m_pending_high_surrogate.reset();
                emit(U'\uFFFD');
            }
            auto end = m_position;
            // The run is taken whole, so that it gets one set of tags and a Strong's list in it is
            // tested in full.
            while (end < m_text.size() && !ends_run(m_text[end]))
                ++end;
            m_piece.clear();
            for (auto index = m_position; index < end; ++index)
                append_utf8(m_piece, m_text[index]);
            m_position = end;
            emit_piece(m_piece);
        }
    }

    static bool ends_run(char32_t c) {
        return c == '\\' || c == '{' || c == '}' || c == 0 || c == '\n' || c == '\r';
    }

    void read_backslash() {
        if (m_position + 1 >= m_text.size()) {
            m_position = m_text.size();  // a backslash at the very end ends the text
            return;
        }
        char32_t const next = m_text[m_position + 1];
        if (next == '\'' && m_position + 3 < m_text.size()) {
            char32_t const first = m_text[m_position + 2];
            char32_t const second = m_text[m_position + 3];
            m_position += 4;
            // A byte escape counts as one fallback character although it takes four in the source.
            if (m_to_skip > 0) {
                --m_to_skip;
                return;
            }
            if (auto const byte = escaped_byte(first, second))
                emit(decode_code_page_byte(m_state.code_page, *byte));
            return;
        }
        if (is_ascii_letter(next)) {
            read_control_word();
            return;
        }
        m_position += 2;
        if (next == '*') {
            m_state.ignorable_pending = true;
            return;
        }
        if (m_to_skip > 0) {
            --m_to_skip;
            return;
        }
        apply_control_symbol(next);
    }

    void read_control_word() {
        auto index = m_position + 1;
        std::string name;
        while (index < m_text.size() && is_ascii_letter(m_text[index]))
            name += static_cast<char>(m_text[index++]);
        std::string parameter_text;
        if (index < m_text.size() && m_text[index] == '-')
            parameter_text += static_cast<char>(m_text[index++]);
        while (index < m_text.size() && is_ascii_digit(m_text[index]))
            parameter_text += static_cast<char>(m_text[index++]);
        // One space after a control word only ends it: "\b word" gives "word", and a second space
        // would be text.
        if (index < m_text.size() && m_text[index] == ' ')
            ++index;
        m_position = index;

        // Present only when it is a whole signed 32-bit number.
        std::optional<std::int32_t> parameter;
        std::int32_t value = 0;
        auto const* const text_end = parameter_text.data() + parameter_text.size();
        auto const [end, error] = std::from_chars(parameter_text.data(), text_end, value);
        // Missing digits, a lone minus or a number out of range leave the parameter absent, so
        // "\b99999999999" acts like "\b"; the digits are consumed all the same.
        if (error == std::errc() && end == text_end)
            parameter = value;

        if (m_state.ignorable_pending) {
            // These two hold text that is to be shown, so a "\*" before them does not hide it. The
            // first control word uses up the mark, whatever it is.
            if (name != "fldrslt" && name != "txfieldtext")
                m_state.skip = true;
            m_state.ignorable_pending = false;
        }
        apply_control_word(name, parameter);
    }

    void apply_control_word(std::string_view name, std::optional<std::int32_t> parameter) {
        bool const switched_on = !parameter || *parameter != 0;
        if (name == "b") {
            m_state.bold = switched_on;
        } else if (name == "i") {
            m_state.italic = switched_on;
        } else if (name == "scaps") {
            m_state.small_capitals = switched_on;
        } else if (name == "cf") {
            // The colour table is not read; index 6 counts as red. Without a parameter the
            // comparison is false, so a bare "\cf" ends red.
            m_state.red = parameter == 6;
        } else if (name == "super") {
            m_state.superscript = true;
        } else if (name == "nosupersub") {
            m_state.superscript = false;
        } else if (name == "plain") {
            // Skip, the code page and the fallback count are left alone, so "\plain" inside a
            // skipped destination does not reveal its text.
            m_state.bold = m_state.italic = m_state.small_capitals = false;
            m_state.red = m_state.superscript = false;
        } else if (name == "u") {
            if (parameter)
                read_unicode_escape(*parameter);
        } else if (name == "uc") {
            m_state.fallback_count = !parameter ? 1 : *parameter > 0 ? *parameter : 0;
        } else if (name == "par" || name == "line") {
            // Written past emit, which would treat the tag as text and wrap it in formatting, so
            // skip has to be tested here.
            if (!m_state.skip)
                m_out += "<br/>";
        } else if (name == "tab") {
            emit(U' ');
        } else if (name == "emdash") {
            emit(U'\u2014');
        } else if (name == "endash") {
            emit(U'\u2013');
        } else if (name == "bullet") {
            emit(U'\u2022');
        } else if (name == "lquote" || name == "rquote") {
            emit(U'\u2019');
        } else if (name == "ldblquote") {
            emit(U'\u201C');
        } else if (name == "rdblquote") {
            emit(U'\u201D');
        } else if (name == "lang") {
            m_state.code_page = parameter == 1037 ? 1255 : 1252;  // 1037 is Hebrew
        } else if (name == "ansicpg") {
            m_state.code_page = parameter ? static_cast<std::uint16_t>(*parameter) : 1252;
        } else {
            // A match stays in force until the enclosing group ends; other unknown words have no
            // effect.
            for (auto const destination : skipped_destinations) {
                if (name == destination)
                    m_state.skip = true;
            }
        }
    }

    void apply_control_symbol(char32_t symbol) {
        switch (symbol) {
            case '\\':
            case '{':
            case '}':
                emit(symbol);
                break;
            case '_':
                emit(U'-');
                break;
            case '~':
                emit(U'\u00A0');
                break;
            default:
                break;
        }
    }

    // The parameter is a UTF-16 code unit written as a signed number.
    void read_unicode_escape(std::int32_t parameter) {
        // -10179 gives 0xD83D and -8704 gives 0xDE00; as a pair they make 0x10000 + (0x3D << 10) +
        // 0x200 = 0x1F600.
        auto const unit = static_cast<char32_t>(static_cast<std::uint32_t>(parameter) & 0xFFFF);
        if (unit >= 0xDC00 && unit <= 0xDFFF) {
            if (m_pending_high_surrogate)
                emit(0x10000 + ((*m_pending_high_surrogate - 0xD800) << 10) + (unit - 0xDC00));
            else
                emit(U'\uFFFD');
            m_pending_high_surrogate.reset();
        } else if (unit >= 0xD800 && unit <= 0xDBFF) {
            // With two high surrogates in a row the first has no partner and is replaced; the
            // second waits for its own.
            if (m_pending_high_surrogate)
                emit(U'\uFFFD');
            m_pending_high_surrogate = unit;
        } else {
            if (m_pending_high_surrogate) {
                m_pending_high_surrogate.reset();
                emit(U'\uFFFD');
            }
            emit(unit);
        }
        m_to_skip = m_state.fallback_count;
    }

    void emit(char32_t character) {
        std::string piece;
        append_utf8(piece, character);
        emit_piece(piece);
    }

    void emit_piece(std::string_view piece) {
        // Tested here and not in step, so that braces, fallback counts and surrogates are followed
        // inside a skipped destination too.
        if (m_state.skip)
            return;
        if (m_state.superscript) {
            auto const trimmed = trim(piece);
            // The list is tested without its outer spaces, while other superscript text keeps
            // them. Bold, italic, small capitals and red are not applied to superscript.
            if (is_strong_list(trimmed)) {
                m_strongs.attach(m_out, trimmed);
                return;
            }
            m_out += "<sup>";
            m_out += escape_markup(piece);
            m_out += "</sup>";
            return;
        }
        struct Tag {
            bool active;
            std::string_view name;
        };
        Tag const tags[] = {{m_state.bold, "b"},
                            {m_state.italic, "i"},
                            {m_state.small_capitals, "sc"},
                            {m_state.red, "red"}};
        for (auto const& tag : tags) {
            if (tag.active)
                m_out.append("<").append(tag.name).append(">");
        }
        m_out += escape_markup(piece);
        // Closing in reverse keeps the tags nested: bold red text opens b, then red, and closes
        // red, then b. Each piece closes its own tags, so a "}" leaves none open.
        for (auto tag = std::rbegin(tags); tag != std::rend(tags); ++tag) {
            if (tag->active)
                m_out.append("</").append(tag->name).append(">");
        }
    }

    // Held as characters, not bytes, so that a fallback character is one step even if it takes
    // several bytes in UTF-8.
    std::u32string const m_text;
    std::size_t m_position = 0;
    Formatting m_state;
    std::vector<Formatting> m_groups;
    std::uint64_t m_to_skip = 0;  // characters still to skip after a Unicode escape
    // Not part of Formatting, so a brace between the two halves does not part them.
    std::optional<char32_t> m_pending_high_surrogate;
    std::string m_piece;
    std::string m_out;
    StrongListAttacher m_strongs;
};

}  // namespace

// Each call has its own reader, so no formatting or unfinished pair passes from one text to the
// next.
std::string rich_text_to_markup(std::string_view rich_text) {
    return RichTextReader(rich_text).read();
}

}  // namespace tamsel
