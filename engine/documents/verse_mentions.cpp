#include "engine/documents/verse_mentions.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <future>
#include <memory>
#include <mutex>
#include <unordered_set>

#include "base/text.h"
#include "engine/search/search_tokens.h"

namespace tamsel {

namespace {

constexpr char const* colon_pattern =
    "(?i)\\b(?:[1-6]\\s*)?[a-z]+(?:\\s+[a-z]+){0,3}\\.?\\s+\\d+\\s*:\\s*\\d+(?:\\s*[-\u2013]\\s*"
    "\\d+)?";
constexpr char const* roman_pattern =
    "(?i)\\b((?:(?:[1-3]|iii|ii|i)[ \\t]+)?[a-z]+)\\.?[ \\t]+([ivxlcdm]+)\\.[ \\t]*(\\d+)(?:[ "
    "\\t]*[-\u2013][ \\t]*(\\d+))?";
constexpr char const* comma_pattern =
    "(?i)\\b((?:(?:[1-3]|iii|ii|i)[ \\t]+)?[a-z]+),[ \\t]*(\\d+)-(\\d+)";
constexpr char const* numeral_pattern = "(?i)^c{0,3}(xc|xl|l?x{0,3})(ix|iv|v?i{0,3})$";

// Backtracking steps one search may take. The patterns are linear on real text (their
// letter runs cannot give back to a following space), so this only stops a text made to
// defeat them; the search then moves on past the next white space.
constexpr std::uint32_t mention_match_limit = 10000000;

struct FreeCode {
    void operator()(pcre2_code* code) const { pcre2_code_free(code); }
};
struct FreeMatchData {
    void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};
struct FreeMatchContext {
    void operator()(pcre2_match_context* context) const { pcre2_match_context_free(context); }
};

struct Patterns {
    std::unique_ptr<pcre2_code, FreeCode> colon, roman, comma, numeral;
    std::unique_ptr<pcre2_match_context, FreeMatchContext> context;
};

std::unique_ptr<pcre2_code, FreeCode> compile(char const* pattern) {
    int error = 0;
    PCRE2_SIZE offset = 0;
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern), PCRE2_ZERO_TERMINATED,
                                     PCRE2_UTF | PCRE2_UCP, &error, &offset, nullptr);
    if (!code)
        must_fail(pattern, "mention pattern does not compile", __FILE__, __LINE__);
    pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);  // without JIT the interpreter serves
    return std::unique_ptr<pcre2_code, FreeCode>(code);
}

// Compiled once per process, then shared read-only; each search has its own match data.
Patterns const& patterns() {
    static Patterns const compiled = [] {
        Patterns made;
        made.colon = compile(colon_pattern);
        made.roman = compile(roman_pattern);
        made.comma = compile(comma_pattern);
        made.numeral = compile(numeral_pattern);
        made.context.reset(pcre2_match_context_create(nullptr));
        pcre2_set_match_limit(made.context.get(), mention_match_limit);
        return made;
    }();
    return compiled;
}

// Each run of white space becomes its distinct characters, in the order they first appear.
std::string normalize_white_space(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    char32_t pending[16];
    std::size_t pending_count = 0;
    std::string pending_overflow;  // runs of more than 16 distinct spaces are rare
    std::size_t offset = 0;
    auto flush = [&] {
        for (std::size_t index = 0; index < pending_count; ++index)
            append_utf8(out, pending[index]);
        out += pending_overflow;
        pending_count = 0;
        pending_overflow.clear();
    };
    while (offset < text.size()) {
        unsigned char const byte = static_cast<unsigned char>(text[offset]);
        if (byte < 0x80 && byte != ' ' && (byte < 0x09 || byte > 0x0D)) {
            if (pending_count)
                flush();
            out += static_cast<char>(byte);
            ++offset;
            continue;
        }
        auto decoded = decode_utf8(text, offset);
        if (!decoded) {
            if (pending_count)
                flush();
            out += text[offset++];
            continue;
        }
        if (is_white_space(decoded->code_point)) {
            bool seen = false;
            for (std::size_t index = 0; index < pending_count; ++index)
                seen = seen || pending[index] == decoded->code_point;
            if (!seen) {
                if (pending_count < std::size(pending))
                    pending[pending_count++] = decoded->code_point;
                else if (pending_overflow.find(text.substr(offset, decoded->length)) ==
                         std::string::npos)
                    pending_overflow.append(text.substr(offset, decoded->length));
            }
        } else {
            if (pending_count)
                flush();
            out.append(text.substr(offset, decoded->length));
        }
        offset += decoded->length;
    }
    flush();
    return out;
}

// Successive non-overlapping matches, left to right; `each` gets the match data.
template <typename Each>
void for_each_match(pcre2_code const* code, std::string_view text, Each each) {
    std::unique_ptr<pcre2_match_data, FreeMatchData> data(
        pcre2_match_data_create_from_pattern(code, nullptr));
    auto const* subject = reinterpret_cast<PCRE2_SPTR>(text.data());
    PCRE2_SIZE start = 0;
    while (start <= text.size()) {
        int const found =
            // The text was made valid once; the engine's own check of the rest of the text on
            // every call would make a long page quadratic.
            pcre2_match(code, subject, text.size(), start, PCRE2_NO_UTF_CHECK, data.get(),
                        patterns().context.get());
        if (found == PCRE2_ERROR_MATCHLIMIT) {
            auto const space = text.find_first_of(" \t\n\r\f", start + 1);
            if (space == std::string_view::npos)
                return;
            start = space;
            continue;
        }
        if (found < 0)
            return;
        PCRE2_SIZE const* ovector = pcre2_get_ovector_pointer(data.get());
        each(ovector, found);
        // The patterns never match empty text, so the next search starts past this one.
        start = ovector[1] > ovector[0] ? ovector[1] : ovector[0] + 1;
    }
}

std::string_view group(std::string_view text, PCRE2_SIZE const* ovector, int count, int index) {
    if (index >= count || ovector[2 * index] == PCRE2_UNSET)
        return {};
    return text.substr(ovector[2 * index], ovector[2 * index + 1] - ovector[2 * index]);
}

bool whole_numeral(std::string_view text) {
    std::unique_ptr<pcre2_match_data, FreeMatchData> data(
        pcre2_match_data_create_from_pattern(patterns().numeral.get(), nullptr));
    return pcre2_match(patterns().numeral.get(), reinterpret_cast<PCRE2_SPTR>(text.data()),
                       text.size(), 0, PCRE2_NO_UTF_CHECK, data.get(),
                       patterns().context.get()) >= 0;
}

// Read from the right: a letter adds its value unless it is smaller than the letter after it.
std::uint32_t roman_value(std::string_view numeral) {
    std::uint32_t total = 0, previous = 0;
    for (auto it = numeral.rbegin(); it != numeral.rend(); ++it) {
        std::uint32_t value = 0;
        switch (*it | 0x20) {
            case 'c':
                value = 100;
                break;
            case 'l':
                value = 50;
                break;
            case 'x':
                value = 10;
                break;
            case 'v':
                value = 5;
                break;
            case 'i':
                value = 1;
                break;
            case 'd':
                value = 500;
                break;
            case 'm':
                value = 1000;
                break;
        }
        if (value >= previous)
            total += value;
        else
            total -= value;
        previous = value;
    }
    return total;
}

bool is_ascii_space_byte(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

void add_colon_mention(std::string_view matched, std::vector<ParsedReference>& found) {
    std::string text(matched);
    for (std::size_t dash; (dash = text.find("\u2013")) != std::string::npos;)
        text.replace(dash, 3, "-");
    // Words taken in ahead of the book name fall away: the first start that parses wins.
    for (std::size_t start = 0; start < text.size(); ++start) {
        if (start != 0 && !is_ascii_space_byte(text[start - 1]))
            continue;
        auto parsed = ParsedReference::parse(std::string_view(text).substr(start));
        if (!parsed)
            continue;
        if (parsed->verse)
            found.push_back(std::move(*parsed));
        return;
    }
}

// The mentions listed so far, for the duplicate test of the Roman and comma forms: a long
// page lists hundreds of thousands, so they are looked up by hash rather than scanned.
struct MentionKey {
    std::string book;
    std::uint32_t chapter;
    std::int64_t verse, end_verse;  // -1 when absent
    bool operator==(MentionKey const&) const = default;
};
struct HashMentionKey {
    std::size_t operator()(MentionKey const& key) const {
        std::size_t hash = std::hash<std::string>()(key.book);
        for (std::int64_t part : {std::int64_t{key.chapter}, key.verse, key.end_verse})
            hash = hash * 1000003u ^ std::hash<std::int64_t>()(part);
        return hash;
    }
};
using ListedMentions = std::unordered_set<MentionKey, HashMentionKey>;

MentionKey key_of(ParsedReference const& mention) {
    return {mention.book, mention.chapter, mention.verse ? std::int64_t{*mention.verse} : -1,
            mention.end_verse ? std::int64_t{*mention.end_verse} : -1};
}

void add_unless_listed(std::string const& text, std::vector<ParsedReference>& found,
                       ListedMentions& listed) {
    auto parsed = ParsedReference::parse(text);
    if (parsed && listed.insert(key_of(*parsed)).second)
        found.push_back(std::move(*parsed));
}

bool is_ascii_token_byte(unsigned char c) {
    return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
}

bool is_separator_at(std::string_view text, std::size_t offset) {
    unsigned char const byte = static_cast<unsigned char>(text[offset]);
    if (byte < 0x80)
        return !is_ascii_token_byte(byte);
    auto decoded = decode_utf8(text, offset);
    return !decoded || is_token_separator(decoded->code_point);
}

std::size_t character_start_at_or_before(std::string_view text, std::size_t offset) {
    while (offset > 0 && offset < text.size() &&
           (static_cast<unsigned char>(text[offset]) & 0xC0) == 0x80)
        --offset;
    return offset;
}

std::size_t next_character(std::string_view text, std::size_t offset) {
    auto decoded = decode_utf8(text, offset);
    return offset + (decoded ? decoded->length : 1);
}

// From this length of text on, the three searches run on threads of their own.
constexpr std::size_t parallel_search_bytes = std::size_t{1} << 20;

std::vector<std::string_view> colon_matches(std::string_view text) {
    std::vector<std::string_view> out;
    for_each_match(patterns().colon.get(), text, [&](PCRE2_SIZE const* ovector, int) {
        out.push_back(text.substr(ovector[0], ovector[1] - ovector[0]));
    });
    return out;
}

// The roman-numeral mentions as references of the colon form ("Gen 4:3-5").
std::vector<std::string> roman_candidates(std::string_view text) {
    std::vector<std::string> out;
    for_each_match(patterns().roman.get(), text, [&](PCRE2_SIZE const* ovector, int count) {
        auto const numeral = group(text, ovector, count, 2);
        if (!whole_numeral(numeral))
            return;
        auto const end = group(text, ovector, count, 4);
        out.push_back(normalize_book_prefix(group(text, ovector, count, 1)) + " " +
                      std::to_string(roman_value(numeral)) + ":" +
                      std::string(group(text, ovector, count, 3)) +
                      (end.empty() ? "" : "-" + std::string(end)));
    });
    return out;
}

// The comma mentions ("John, 3-16") as references of the colon form.
std::vector<std::string> comma_candidates(std::string_view text) {
    std::vector<std::string> out;
    for_each_match(patterns().comma.get(), text, [&](PCRE2_SIZE const* ovector, int count) {
        out.push_back(normalize_book_prefix(group(text, ovector, count, 1)) + " " +
                      std::string(group(text, ovector, count, 2)) + ":" +
                      std::string(group(text, ovector, count, 3)));
    });
    return out;
}

}  // namespace

std::vector<ParsedReference> find_verse_mentions(std::string_view page_text) {
    // Matching skips the engine's own UTF-8 check, so the text is made valid here.
    std::string valid;
    if (!is_valid_utf8(page_text)) {
        valid = to_valid_utf8(page_text);
        page_text = valid;
    }
    std::string const text = normalize_white_space(page_text);
    // The three searches only read the text; on a long text they run side by side, and what
    // they found is then taken in the same order as one after the other.
    bool const side_by_side = text.size() >= parallel_search_bytes;
    auto colon = std::async(side_by_side ? std::launch::async : std::launch::deferred,
                            [&text] { return colon_matches(text); });
    auto roman = std::async(side_by_side ? std::launch::async : std::launch::deferred,
                            [&text] { return roman_candidates(text); });
    std::vector<std::string> const comma = comma_candidates(text);
    std::vector<ParsedReference> found;
    for (auto const matched : colon.get())
        add_colon_mention(matched, found);
    ListedMentions listed;
    for (auto const& mention : found)
        listed.insert(key_of(mention));
    for (auto const& candidate : roman.get())
        add_unless_listed(candidate, found, listed);
    for (auto const& candidate : comma)
        add_unless_listed(candidate, found, listed);
    return found;
}

std::string normalize_book_prefix(std::string_view book) {
    auto const words = split_words(book);
    if (words.size() != 2)
        return std::string(book);
    std::string const first = ascii_lowercase(words[0]);
    std::string prefix(words[0]);
    if (first == "i")
        prefix = "1";
    else if (first == "ii")
        prefix = "2";
    else if (first == "iii")
        prefix = "3";
    return prefix + " " + std::string(words[1]);
}

bool same_mention_listed(ParsedReference const& mention,
                         std::vector<ParsedReference> const& listed) {
    for (auto const& other : listed)
        if (other == mention)
            return true;
    return false;
}

bool is_token_separator(char32_t character) {
    if (character < 0x80)
        return !is_ascii_token_byte(static_cast<unsigned char>(character));
    std::string one;
    append_utf8(one, character);
    std::string const normalized = normalize_search_text(one, true);
    for (std::size_t offset = 0; offset < normalized.size();) {
        auto decoded = decode_utf8(normalized, offset);
        if (!decoded)
            return true;
        if (is_search_token_char(decoded->code_point))
            return false;
        offset += decoded->length;
    }
    return true;
}

std::optional<std::string_view> next_text_piece(TextPieces& pieces) {
    std::string_view const text = pieces.remaining;
    if (text.empty())
        return std::nullopt;
    std::size_t cut = text.size();
    if (text.size() > pieces.limit) {
        std::size_t const boundary = character_start_at_or_before(text, pieces.limit);
        std::size_t const first_end = next_character(text, 0);
        std::optional<std::size_t> found;
        // Backwards from the boundary, never before the second character.
        for (std::size_t at = boundary; at > 0 && !found;) {
            at = character_start_at_or_before(text, at - 1);
            if (at < first_end)
                break;
            if (is_separator_at(text, at))
                found = at;
        }
        // Else forwards from the boundary.
        for (std::size_t at = std::max(boundary, first_end); !found && at < text.size();
             at = next_character(text, at))
            if (is_separator_at(text, at))
                found = at;
        if (found)
            cut = *found;
    }
    pieces.remaining = text.substr(cut);
    return text.substr(0, cut);
}

}  // namespace tamsel
