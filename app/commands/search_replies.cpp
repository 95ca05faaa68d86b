#include "app/commands/search_replies.h"

#include <cstdint>
#include <cstring>

#include "base/json.h"
#include "base/text.h"

namespace tamsel::commands {

namespace {

constexpr std::uint64_t ones = 0x0101010101010101u;
constexpr std::uint64_t high_bits = 0x8080808080808080u;

std::uint64_t load(char const* bytes) {
    std::uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

// Whether any of the eight bytes of `word` is zero, or below 0x20; exact for whether there
// is one (not for which one).
constexpr std::uint64_t has_zero(std::uint64_t word) {
    return (word - ones) & ~word & high_bits;
}
constexpr std::uint64_t has_control(std::uint64_t word) {
    return (word - ones * 0x20) & ~word & high_bits;
}

bool is_escaped(unsigned char c) {
    return c < 0x20 || c == '"' || c == '\\';
}

// Where the next byte that JSON escapes is, from `from` on, or the text's end; eight bytes
// are looked at together.
std::size_t next_escaped(std::string_view text, std::size_t from) {
    while (from + 8 <= text.size()) {
        auto const word = load(text.data() + from);
        if (has_control(word) | has_zero(word ^ (ones * '"')) | has_zero(word ^ (ones * '\\')))
            break;
        from += 8;
    }
    while (from < text.size() && !is_escaped(static_cast<unsigned char>(text[from])))
        ++from;
    return from;
}

bool is_ascii(std::string_view text) {
    std::size_t index = 0;
    std::uint64_t seen = 0;
    for (; index + 8 <= text.size(); index += 8)
        seen |= load(text.data() + index);
    for (; index < text.size(); ++index)
        seen |= static_cast<unsigned char>(text[index]);
    return (seen & high_bits) == 0;
}

// The text as json::append_string writes it, byte for byte, where a page of hits is mostly
// long runs that need no escape: those are found and copied eight bytes at a time. A text
// that is not UTF-8 is left to json::append_string, which mends it.
void append_text(std::string& out, std::string_view text) {
    if (!is_ascii(text) && !is_valid_utf8(text))
        return json::append_string(out, text);
    out += '"';
    std::size_t start = 0;
    while (true) {
        auto const at = next_escaped(text, start);
        out.append(text.substr(start, at - start));
        if (at == text.size())
            break;
        if (text[at] == '"' || text[at] == '\\') {
            out += '\\';
            out += text[at];
        } else {
            // A control character (rare): its escape as json::append_string writes it, the
            // quotes around it left out.
            std::string escape;
            json::append_string(escape, text.substr(at, 1));
            out.append(escape, 1, escape.size() - 2);
        }
        start = at + 1;
    }
    out += '"';
}

}  // namespace

std::string search_reply(SearchResults const& results) {
    // Room for the page's texts and the members' names around them, so that the text is
    // not moved as it grows.
    std::size_t size = 64 + 24 * results.books.size();
    for (auto const& hit : results.hits)
        size += 96 + hit.label.size() + hit.markup.size() + hit.text.size();
    std::string out;
    out.reserve(size);
    out += "{\"total\":" + std::to_string(results.total) + ",\"books\":{";
    bool first = true;
    for (auto const& [book, count] : results.books) {
        if (!first)
            out.push_back(',');
        first = false;
        json::append_string(out, book);
        out += ":" + std::to_string(count);
    }
    out += "},\"hits\":[";
    for (std::size_t index = 0; index < results.hits.size(); ++index) {
        if (index > 0)
            out.push_back(',');
        auto const& hit = results.hits[index];
        // The reference as VerseRef::to_json writes it, without a tree of JSON values.
        out += "{\"reference\":{\"book\":";
        append_text(out, hit.reference.book);
        out += ",\"chapter\":" + std::to_string(hit.reference.chapter) +
               ",\"verse\":" + std::to_string(hit.reference.verse) + ",\"part\":";
        append_text(out, hit.reference.part);
        out += "},\"label\":";
        append_text(out, hit.label);
        out += ",\"markup\":";
        append_text(out, hit.markup);
        out += ",\"text\":";
        append_text(out, hit.text);
        out.push_back('}');
    }
    out += "]}";
    return out;
}

}  // namespace tamsel::commands
