/*
 * Reads an item's stored JSON in one forward pass straight into the item, building a JSON value
 * only for the document. It covers the plain form the store writes: known members, each at most
 * once. Whatever else it meets, broken or merely unusual, ends the read with false, and item.cpp
 * then lets the general reader accept the text or word the error. So false needs no reason, but
 * true has to mean that the general reader would give the same item. Offset and seen flags belong
 * to one text, so each read gets a fresh reader.
 */
#include "engine/notes/item_reader.h"

#include <array>
#include <charconv>

#include "base/text.h"
#include "engine/notes/item_members.h"

namespace tamsel::notes {

namespace {

using namespace item_members;

class StoredItemReader {
  public:
    explicit StoredItemReader(std::string_view text) : m_text(text) {}

    bool read(Item& item) {
        skip_space();
        if (!take('{'))
            return false;
        skip_space();
        if (take('}'))
            return finish(item);
        while (true) {
            std::string key;
            if (!read_string(key) || !(skip_space(), take(':')))
                return false;
            skip_space();
            if (!read_member(item, key))
                return false;
            skip_space();
            // After a comma the loop must find another key, so {"id":"a",} fails in read_string at
            // the brace.
            if (take(','))
                skip_space();
            else if (take('}'))
                return finish(item);
            else
                return false;
        }
    }

  private:
    // Runs just after the item's closing brace. Only space may follow, and the ten required
    // members must have been seen, so {} gives false.
    bool finish(Item& item) {
        skip_space();
        if (m_offset != m_text.size())
            return false;
        for (std::size_t index = 0; index < MemberCount; ++index) {
            if (!m_seen[index] && !is_optional(static_cast<Member>(index)))
                return false;
        }
        // The item may be one read before: optional members take their defaults.
        if (!m_seen[Passage])
            item.passage.reset();
        if (!m_seen[Document])
            item.document = nullptr;
        if (!m_seen[Html])
            item.html.clear();
        return true;
    }

    // Marks a member as read; a second one is the general reader's to report.
    bool first_time(Member member) {
        if (m_seen[member])
            return false;
        m_seen[member] = true;
        return true;
    }

    // In each branch first_time runs before the value is read, so a repeated member stops the read
    // before it can overwrite the first value.
    bool read_member(Item& item, std::string_view key) {
        if (key == "id")
            return first_time(Id) && read_string(item.id);
        if (key == "kind")
            return first_time(Kind) && read_string(item.kind);
        if (key == "title")
            return first_time(Title) && read_string(item.title);
        if (key == "folder")
            return first_time(Folder) && read_string(item.folder);
        if (key == "scheme")
            return first_time(Scheme) && read_string(item.scheme);
        if (key == "passage")
            return first_time(Passage) && read_passage(item.passage);
        if (key == "document")
            return first_time(Document) && read_document(item.document);
        if (key == "html")
            return first_time(Html) && read_string(item.html);
        if (key == "color")
            return first_time(Color) && read_string(item.color);
        if (key == "label")
            return first_time(Label) && read_string(item.label);
        if (key == "changed")
            return first_time(Changed) && read_u64(item.changed);
        if (key == "revision")
            return first_time(Revision) && read_u64(item.revision);
        if (key == "deleted")
            return first_time(Deleted) && read_bool(item.deleted);
        return false;  // a member of another name: the general reader skips it
    }

    // Greater than or equal, because skip_value steps two bytes over a backslash and can land one
    // past the end of a text cut off there.
    bool at_end() const { return m_offset >= m_text.size(); }
    char peek() const { return m_text[m_offset]; }
    bool take(char c) {
        if (at_end() || peek() != c)
            return false;
        ++m_offset;
        return true;
    }
    // Does not look at what follows the word: in truex the word is taken, and the read fails at
    // the x, where a comma or brace is due.
    bool take(std::string_view word) {
        if (m_text.substr(m_offset, word.size()) != word)
            return false;
        m_offset += word.size();
        return true;
    }
    void skip_space() {
        while (!at_end() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r'))
            ++m_offset;
    }

    bool read_hex4(char32_t& unit) {
        // The length is checked once for all four digits, so the loop can index without asking
        // again.
        if (m_offset + 4 > m_text.size())
            return false;
        unit = 0;
        for (int digit = 0; digit < 4; ++digit) {
            auto const value = hex_digit_value(m_text[m_offset++]);
            if (!value)
                return false;
            unit = unit * 16 + *value;
        }
        return true;
    }
    bool read_escape(std::string& out) {
        if (at_end())
            return false;
        char const c = m_text[m_offset++];
        switch (c) {
            case '"':
            case '\\':
            case '/':
                out.push_back(c);
                return true;
            case 'b':
                out.push_back('\b');
                return true;
            case 'f':
                out.push_back('\f');
                return true;
            case 'n':
                out.push_back('\n');
                return true;
            case 'r':
                out.push_back('\r');
                return true;
            case 't':
                out.push_back('\t');
                return true;
            case 'u': {
                char32_t unit = 0;
                if (!read_hex4(unit))
                    return false;
                // A low surrogate may only follow a high one, so one that comes first is refused.
                if (unit >= 0xDC00 && unit <= 0xDFFF)
                    return false;
                if (unit >= 0xD800 && unit <= 0xDBFF) {
                    char32_t low = 0;
                    if (!take("\\u") || !read_hex4(low) || low < 0xDC00 || low > 0xDFFF)
                        return false;
                    unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                }
                append_utf8(out, unit);
                return true;
            }
            default:
                return false;
        }
    }

    // A string of valid UTF-8 without raw control characters, as JSON requires.
    bool read_string(std::string& out) {
        if (!take('"'))
            return false;
        out.clear();
        while (true) {
            auto const start = m_offset;
            while (!at_end()) {
                auto const c = static_cast<unsigned char>(peek());
                if (c == '"' || c == '\\' || c < 0x20)
                    break;
                ++m_offset;
            }
            auto const run = m_text.substr(start, m_offset - start);
            // A run ends at an ASCII byte or at the end of the text, so no valid multi-byte
            // character is split between runs and each run can be checked alone.
            if (!is_valid_utf8(run))
                return false;
            out.append(run);
            if (at_end() || static_cast<unsigned char>(peek()) < 0x20)
                return false;
            if (take('"'))
                return true;
            ++m_offset;  // the backslash
            if (!read_escape(out))
                return false;
        }
    }

    // Plain decimal digits without a leading zero (JSON has none) that fit in 64 bits.
    bool read_u64(std::uint64_t& out) {
        auto const start = m_offset;
        while (!at_end() && peek() >= '0' && peek() <= '9')
            ++m_offset;
        auto const digits = m_text.substr(start, m_offset - start);
        // 0 passes, 007 does not, and a minus sign leaves no digits at all.
        if (digits.empty() || (digits.size() > 1 && digits.front() == '0'))
            return false;
        // A fraction or an exponent makes it no integer here; the general reader decides.
        if (!at_end() && (peek() == '.' || peek() == 'e' || peek() == 'E'))
            return false;
        // from_chars reports a number that is too large: 18446744073709551615 is the last that
        // fits, and the next one gives false.
        auto const [end, error] =
            std::from_chars(digits.data(), digits.data() + digits.size(), out);
        return error == std::errc() && end == digits.data() + digits.size();
    }

    bool read_u32(std::uint32_t& out) {
        std::uint64_t wide = 0;
        // Compared while still 64 bits wide; after the cast 4294967296 would be 0 and pass.
        if (!read_u64(wide) || wide > 0xFFFF'FFFFu)
            return false;
        out = static_cast<std::uint32_t>(wide);
        return true;
    }

    bool read_bool(bool& out) {
        if (take("true")) {
            out = true;
            return true;
        }
        if (take("false")) {
            out = false;
            return true;
        }
        return false;
    }

    // Only the form the store writes: the four members in their order.
    bool read_passage(std::optional<VerseRef>& out) {
        if (take("null")) {
            out.reset();
            return true;
        }
        // Filled aside and moved out only once the closing brace has been taken, so a failed
        // passage leaves out as it was.
        VerseRef verse;
        // Takes one name, its colon and the space around them, and stops at the value's first
        // byte. A name out of turn gives false.
        auto member = [&](std::string_view key) {
            skip_space();
            std::string name;
            return read_string(name) && name == key && (skip_space(), take(':')) &&
                   (skip_space(), true);
        };
        auto separator = [&](char c) { return (skip_space(), take(c)); };
        if (!take('{') || !member("book") || !read_string(verse.book) || !separator(',') ||
            !member("chapter") || !read_u32(verse.chapter) || !separator(',') || !member("verse") ||
            !read_u32(verse.verse) || !separator(',') || !member("part") ||
            !read_string(verse.part) || !separator('}'))
            return false;
        out = std::move(verse);
        return true;
    }

    // Any value; anything but null is handed to the general reader, with the nesting it has
    // left at this depth (the item object itself is one level).
    bool read_document(json::Value& out) {
        if (take("null")) {
            out = nullptr;
            return true;
        }
        auto const start = m_offset;
        if (!skip_value())
            return false;
        auto parsed = json::parse(
            m_text.substr(start, m_offset - start),
            {.duplicates = json::Duplicates::Refuse, .max_depth = json::default_max_depth - 1});
        if (!parsed)
            return false;
        out = std::move(*parsed);
        return true;
    }

    // Moves to the end of one member value: the first "," or "}" outside strings and
    // brackets. Only strings and the bracket count are followed; the general reader checks
    // the rest.
    bool skip_value() {
        // For {"a":"}"},"html" the brace inside the string is stepped over, the next one brings
        // the depth back to 0, and the comma after it ends the value.
        int depth = 0;
        while (!at_end()) {
            char const c = peek();
            if (c == '"') {
                ++m_offset;
                // A backslash takes the byte after it along, so an escaped quote does not end the
                // string.
                while (!at_end() && peek() != '"')
                    m_offset += peek() == '\\' ? 2 : 1;
                if (!take('"'))
                    return false;
                continue;
            }
            if (depth == 0 && (c == ',' || c == '}'))
                return true;
            // Both bracket kinds share one count, so [} balances here; the parse of the slice
            // refuses it.
            if (c == '{' || c == '[')
                ++depth;
            else if ((c == '}' || c == ']') && --depth < 0)
                return false;
            ++m_offset;
        }
        return false;
    }

    // Only a view, so the text must outlive the reader; the strings put into the item are copies.
    std::string_view m_text;
    std::size_t m_offset = 0;
    std::array<bool, MemberCount> m_seen{};
};

}  // namespace

// After false the item may hold a mix of old and new members, so the caller has to replace it
// whole before using it.
bool read_stored_item(std::string_view text, Item& item) {
    StoredItemReader reader(text);
    return reader.read(item);
}

std::optional<Item> read_stored_item(std::string_view text) {
    Item item;
    if (!read_stored_item(text, item))
        return std::nullopt;
    return item;
}

}  // namespace tamsel::notes
