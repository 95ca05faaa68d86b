/*
 * Splits a record into text, character data and tags and hands them to a consumer in the order of
 * the source, with references in text and attribute values already decoded. It goes through the
 * text once and does not fail: a comment, data section or tag without an end stops the scan and
 * drops the rest. The other functions interpret what a tag holds, such as Strong's numbers,
 * headings and notes. The tag and the decoding buffer are reused, so a consumer must copy what it
 * wants to keep beyond a call.
 */
#include "converters/sword/markup_scanner.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <iterator>

#include "base/text.h"

namespace tamsel::sword {
namespace {

// Covers the space and the range from tab to carriage return, which includes line feed, vertical
// tab and form feed.
bool is_ascii_white_space(unsigned char byte) {
    return byte == ' ' || (byte >= 0x09 && byte <= 0x0D);
}

// Byte length of the white-space character at `offset`, or 0 when there is none.
std::size_t white_space_at(std::string_view text, std::size_t offset) {
    // The offset must lie inside the text. Bytes that do not decode as UTF-8 count as no white
    // space, so they stay part of names and values.
    auto byte = static_cast<unsigned char>(text[offset]);
    if (byte < 0x80)
        return is_ascii_white_space(byte) ? 1 : 0;
    auto decoded = decode_utf8(text, offset);
    if (decoded && is_white_space(decoded->code_point))
        return decoded->length;
    return 0;
}

std::size_t skip_white_space(std::string_view text, std::size_t offset) {
    while (offset < text.size()) {
        auto length = white_space_at(text, offset);
        if (length == 0)
            break;
        offset += length;
    }
    return offset;
}

// The end of the run that starts at `offset` and stops before white space or `stop` (an
// ASCII character; '\0' for none).
std::size_t run_end(std::string_view text, std::size_t offset, char stop = '\0') {
    while (offset < text.size()) {
        auto byte = static_cast<unsigned char>(text[offset]);
        // The stop character is sought only among ASCII bytes, so it cannot match within a longer
        // character. A run that starts at the stop character is empty and returns its own offset,
        // which callers use to detect a missing name.
        if (byte < 0x80 ? is_ascii_white_space(byte) || (stop != '\0' && text[offset] == stop)
                        : white_space_at(text, offset) != 0)
            break;
        ++offset;
    }
    return offset;
}

// Works in place and leaves bytes beyond ASCII alone, so the length never changes.
void lowercase_ascii(std::string& text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
}

// A reference name of more than this many characters is no reference: the "&" is kept.
constexpr std::size_t longest_reference_name = 15;
// Bytes after the "&" in which the ";" must lie: 15 characters of at most 4 bytes each.
constexpr std::size_t reference_search_window = longest_reference_name * 4 + 1;

// The name is written without "&" and ";" and is compared in its exact case.
struct NamedReference {
    std::string_view name;
    std::string_view text;
};
constexpr std::array<NamedReference, 12> named_references{{
    {"amp", "&"},
    {"lt", "<"},
    {"gt", ">"},
    {"quot", "\""},
    {"apos", "'"},
    {"nbsp", " "},  // a plain space: records use it only to keep words apart
    {"ndash", "\u2013"},
    {"mdash", "\u2014"},
    {"lsquo", "\u2018"},
    {"rsquo", "\u2019"},
    {"ldquo", "\u201C"},
    {"rdquo", "\u201D"},
}};

// Returns -1 for anything that is no digit; letters count only in hexadecimal.
int digit_value(char c, bool hexadecimal) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (hexadecimal && c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (hexadecimal && c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The code point of a numeric reference name such as "#65", "#x41" or "#+65".
std::optional<char32_t> numeric_reference(std::string_view name) {
    if (name.empty() || name[0] != '#')
        return std::nullopt;
    std::size_t offset = 1;
    // The "x" must come before the sign: "#x+41" is read, while "#+x41" fails at the "x".
    bool hexadecimal = offset < name.size() && (name[offset] == 'x' || name[offset] == 'X');
    if (hexadecimal)
        ++offset;
    if (offset < name.size() && name[offset] == '+')
        ++offset;
    // "#" or "#x" without digits is no reference.
    if (offset == name.size())
        return std::nullopt;
    std::uint64_t value = 0;
    for (; offset < name.size(); ++offset) {
        int digit = digit_value(name[offset], hexadecimal);
        if (digit < 0)
            return std::nullopt;
        // "#x41" gives 4, then 4 * 16 + 1 = 65, the letter A. Stopping above 32 bits keeps the
        // next step far from overflowing, however many digits follow.
        value = value * (hexadecimal ? 16 : 10) + static_cast<std::uint64_t>(digit);
        if (value > 0xFFFFFFFFu)
            return std::nullopt;
    }
    // Surrogates and values beyond the last Unicode code point have no valid UTF-8 form.
    if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return std::nullopt;
    return static_cast<char32_t>(value);
}

// Tab, the line and page breaks and 0x85 are kept because they are white space and still part
// words; other controls would only be invisible bytes in the text.
bool is_dropped_control(char32_t c) {
    bool control = c <= 0x1F || (c >= 0x7F && c <= 0x9F);
    bool kept = c == 0x09 || c == 0x0A || c == 0x0B || c == 0x0C || c == 0x0D || c == 0x85;
    return control && !kept;
}

// Reads a tag into `tag`, whose strings and attribute list are reused from tag to tag.
void read_tag(std::string_view content, MarkupTag& tag) {
    // Expects the trimmed text between the angle brackets. Slashes at both ends are noted first
    // and then skipped, so "/w" is a closing w and "w/" a self-closing one. Content made only of
    // slashes gives an empty name.
    tag.closing = content.starts_with('/');
    tag.self_closing = content.ends_with('/');
    std::size_t name_start = content.find_first_not_of('/');
    if (name_start == std::string_view::npos)
        name_start = content.size();
    std::size_t name_end = run_end(content, name_start, '/');
    tag.name.assign(content.substr(name_start, name_end - name_start));
    tag.lower_name.assign(tag.name);
    lowercase_ascii(tag.lower_name);
    read_attributes(content.substr(name_end), tag.attributes);
}

// The offset of the ">" that ends the tag opened at `open`, skipping quoted stretches.
std::size_t tag_end(std::string_view text, std::size_t open) {
    // Holds the quote character that is open, or 0. Inside quotes a ">" does not end the tag and
    // the other kind of quote is plain text. A quote that is never closed leaves the tag without
    // an end.
    char quote = 0;
    for (std::size_t offset = open + 1; offset < text.size(); ++offset) {
        char c = text[offset];
        if (quote != 0) {
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return offset;
        }
    }
    return std::string_view::npos;
}

}  // namespace

std::string preprocess_markup(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t copied = 0;
    // A "<" before a space is a plain character and would otherwise be scanned as a tag: "a < b"
    // becomes "a &lt; b", which decoding later turns back.
    for (std::size_t found = text.find("< "); found != std::string_view::npos;
         found = text.find("< ", found + 1)) {
        out.append(text.substr(copied, found - copied));
        out += "&lt;";
        // Only the "<" is skipped; the space is copied with the next stretch.
        copied = found + 1;
    }
    out.append(text.substr(copied));
    return out;
}

void scan_markup(std::string_view text, MarkupConsumer& consumer) {
    constexpr std::string_view comment_open = "<!--";
    constexpr std::string_view data_open = "<![CDATA[";
    // Reused for every piece: most runs hold no reference and are handed over as they are.
    MarkupTag tag;
    std::string decoded;
    std::size_t position = 0;
    while (position < text.size()) {
        std::size_t open = text.find('<', position);
        // The run reaches to the next "<", or to the end of the text when there is none.
        if (open != position) {
            auto run =
                text.substr(position, open == std::string_view::npos ? open : open - position);
            if (run.find('&') == std::string_view::npos) {
                consumer.text(run);
            } else {
                decoded.clear();
                append_decoded_entities(decoded, run);
                consumer.text(decoded);
            }
        }
        if (open == std::string_view::npos)
            return;
        std::string_view rest = text.substr(open);
        // Comments and data sections are tested before tags because they may hold ">" and unpaired
        // quotes, which would mislead the search for a tag's end.
        if (rest.starts_with(comment_open)) {
            std::size_t close = text.find("-->", open);
            if (close == std::string_view::npos)
                return;
            position = close + 3;
            continue;
        }
        if (rest.starts_with(data_open)) {
            std::size_t close = text.find("]]>", open);
            if (close == std::string_view::npos)
                return;
            std::size_t data_start = open + data_open.size();
            consumer.character_data(text.substr(data_start, close - data_start));
            position = close + 3;
            continue;
        }
        std::size_t close = tag_end(text, open);
        if (close == std::string_view::npos)
            return;
        position = close + 1;
        std::string_view content = trim(text.substr(open + 1, close - open - 1));
        // Declarations and processing instructions are passed over without telling the consumer.
        if (content.starts_with('!') || content.starts_with('?'))
            continue;
        read_tag(content, tag);
        // The span runs from the "<" to just after the ">", so a consumer can cut out the source
        // between two tags.
        tag.start = open;
        tag.end = close + 1;
        consumer.tag(tag);
    }
}

std::string decode_entities(std::string_view text) {
    std::string out;
    // A decoded reference is never longer than its written form, so this room is enough.
    out.reserve(text.size());
    append_decoded_entities(out, text);
    return out;
}

// Makes a single pass and never decodes its own output: "&amp;lt;" gives "&lt;", not "<". Appends,
// so the caller clears the buffer where needed.
void append_decoded_entities(std::string& out, std::string_view text) {
    std::size_t offset = 0;
    while (offset < text.size()) {
        std::size_t amp = text.find('&', offset);
        if (amp == std::string_view::npos) {
            out += text.substr(offset);
            break;
        }
        out += text.substr(offset, amp - offset);
        // The window bounds the search, so a text full of "&" without ";" does not lead to a
        // search to its end for each one.
        std::size_t semicolon = text.substr(amp + 1, reference_search_window).find(';');
        if (semicolon == std::string_view::npos ||
            character_count(text.substr(amp + 1, semicolon)) > longest_reference_name) {
            // Only the "&" is written and reading goes on right after it, so references further
            // along are still found.
            out += '&';
            offset = amp + 1;
            continue;
        }
        std::string_view name = text.substr(amp + 1, semicolon);
        // Moves past the ";" before any decoding, so each way out of the steps below makes
        // progress.
        offset = amp + 1 + semicolon + 1;
        bool decoded = false;
        for (auto const& named : named_references) {
            if (named.name == name) {
                out += named.text;
                decoded = true;
                break;
            }
        }
        if (decoded)
            continue;
        if (auto code_point = numeric_reference(name)) {
            // A reference to a dropped control vanishes altogether: "&#1;" leaves nothing.
            if (!is_dropped_control(*code_point))
                append_utf8(out, *code_point);
            continue;
        }
        // A name that is neither known nor numeric is copied as written, with its "&" and ";".
        out += text.substr(amp, offset - amp);
    }
}

std::vector<Attribute> parse_attributes(std::string_view text) {
    std::vector<Attribute> attributes;
    read_attributes(text, attributes);
    return attributes;
}

// Overwrites the list with the pairs found, in source order and with repeated names kept. Names
// are lower-cased and values decoded.
void read_attributes(std::string_view text, std::vector<Attribute>& attributes) {
    // The pairs already in the list are overwritten, so their strings keep their room.
    std::size_t count = 0;
    std::size_t offset = 0;
    while (true) {
        // Slashes count as separators here, so the one that ends a self-closing tag is not taken
        // for a name.
        while (offset < text.size()) {
            if (text[offset] == '/') {
                ++offset;
                continue;
            }
            std::size_t length = white_space_at(text, offset);
            if (length == 0)
                break;
            offset += length;
        }
        if (offset >= text.size())
            break;
        std::size_t name_end = run_end(text, offset, '=');
        if (name_end == offset)
            break;  // "=" without a name: the rest is not readable
        std::string_view name = text.substr(offset, name_end - offset);
        offset = skip_white_space(text, name_end);
        if (offset >= text.size())
            break;
        // The offset already stands at the next name, so the following round reads it.
        if (text[offset] != '=')
            continue;  // a valueless attribute disappears
        offset = skip_white_space(text, offset + 1);
        if (offset >= text.size())
            break;
        std::string_view value;
        char quote = text[offset];
        if (quote == '"' || quote == '\'') {
            std::size_t close = text.find(quote, offset + 1);
            // Without a closing quote the rest of the text is the value.
            if (close == std::string_view::npos) {
                value = text.substr(offset + 1);
                offset = text.size();
            } else {
                value = text.substr(offset + 1, close - offset - 1);
                offset = close + 1;
            }
        } else {
            std::size_t end = run_end(text, offset);
            value = text.substr(offset, end - offset);
            // In an unquoted value the last slash belongs to the tag's end: "n=1/" gives "1",
            // while "a/b" keeps its inner slash.
            while (value.ends_with('/'))
                value.remove_suffix(1);
            offset = end;
        }
        // The list grows only when this tag has more pairs than it already holds.
        if (count == attributes.size())
            attributes.emplace_back();
        auto& [stored_name, stored_value] = attributes[count++];
        stored_name.assign(name);
        lowercase_ascii(stored_name);
        stored_value.clear();
        append_decoded_entities(stored_value, value);
    }
    // Removes pairs left over from an earlier tag that had more attributes.
    attributes.resize(count);
}

// Takes what follows the last colon, upper-cases its letter and drops leading zeros:
// "strong:g0430" gives "G430". Anything after the digits is ignored. Nothing is appended when it
// returns false.
bool append_strong_number(std::string& out, std::string_view token) {
    std::size_t colon = token.rfind(':');
    std::string_view part = trim(colon == std::string_view::npos ? token : token.substr(colon + 1));
    if (part.empty())
        return false;
    char letter = part[0];
    if (letter >= 'a' && letter <= 'z')
        letter = static_cast<char>(letter - 'a' + 'A');
    if (letter != 'G' && letter != 'H')
        return false;
    std::size_t offset = 1;
    std::uint64_t value = 0;
    while (offset < part.size() && part[offset] >= '0' && part[offset] <= '9') {
        value = value * 10 + static_cast<std::uint64_t>(part[offset] - '0');
        // Checked at each digit, so the value stays within 32 bits and needs at most 10 of the 20
        // characters below.
        if (value > 0xFFFFFFFFu)
            return false;
        ++offset;
    }
    // A letter without digits is no number.
    if (offset == 1)
        return false;
    char digits[20];
    auto written = std::to_chars(std::begin(digits), std::end(digits), value);
    out += letter;
    out.append(digits, written.ptr);
    return true;
}

std::optional<std::string> normalize_strong(std::string_view token) {
    std::string number;
    if (!append_strong_number(number, token))
        return std::nullopt;
    return number;
}

// Gives the numbers of collect_strongs as one string, without building a list. "strong:G25 x H07"
// appends "G25 H7".
void append_joined_strongs(std::string& out, std::string_view value) {
    bool first = true;
    for (std::size_t offset = 0; offset < value.size();) {
        if (std::size_t space = white_space_at(value, offset)) {
            offset += space;
            continue;
        }
        std::size_t end = run_end(value, offset);
        // The space is written before it is known whether the token is a number; going back to
        // this length takes it away again.
        std::size_t before = out.size();
        if (!first)
            out += ' ';
        if (append_strong_number(out, value.substr(offset, end - offset)))
            first = false;
        else
            out.resize(before);
        offset = end;
    }
}

// Tokens that are no Strong's number are left out; order and repeats are kept.
std::vector<std::string> collect_strongs(std::string_view value) {
    std::vector<std::string> numbers;
    for (auto token : split_words(value)) {
        if (auto number = normalize_strong(token))
            numbers.push_back(std::move(*number));
    }
    return numbers;
}

// A space is written only between words, so text of nothing but white space becomes empty.
std::string collapse_whitespace(std::string_view text) {
    std::string out;
    for (auto word : split_words(text)) {
        if (!out.empty())
            out += ' ';
        out += word;
    }
    return out;
}

// Compares the lower-case name, so the letter case in the record does not matter.
bool is_unsafe_element(MarkupTag const& tag) {
    auto const& name = tag.lower_name;
    return is_named(name, "script") || is_named(name, "style") || is_named(name, "iframe") ||
           is_named(name, "object") || is_named(name, "embed") || is_named(name, "svg") ||
           is_named(name, "math") || is_named(name, "template");
}

bool is_heading_opener(MarkupTag const& tag) {
    auto const& name = tag.lower_name;
    if (is_named(name, "title") || is_named(name, "head") || is_named(name, "h1") ||
        is_named(name, "h2") || is_named(name, "h3"))
        return true;
    // The original spelling matters: "TS", also with more characters such as "TS1", opens a
    // heading, while "Ts" closes one.
    return tag.name.size() >= 2 && tag.name.starts_with("TS");
}

bool is_gbf_heading_closer(MarkupTag const& tag) {
    return is_named(tag.name, "Ts");
}

bool is_note_element(MarkupTag const& tag) {
    // Accepts both the opening "RF" and the closing "Rf"; the caller must tell them apart, since
    // "Rf" carries no slash.
    return is_named(tag.lower_name, "note") || is_named(tag.name, "RF") || is_named(tag.name, "Rf");
}

// The subtype plays no part here; the reader uses it to decide whether the variant is shown.
bool is_variant_reading(MarkupTag const& tag) {
    return is_named(tag.lower_name, "seg") &&
           is_named(attribute_value(tag.attributes, "type"), "x-variant");
}

bool is_words_of_jesus(MarkupTag const& tag) {
    if (!is_named(tag.lower_name, "q"))
        return false;
    std::string_view who = attribute_value(tag.attributes, "who");
    // The name may be written as a pointer, so "#Jesus" and "jesus" both match.
    while (who.starts_with('#'))
        who.remove_prefix(1);
    return equals_ignoring_ascii_case(who, "jesus");
}

std::optional<std::string> gbf_strong_number(MarkupTag const& tag) {
    if (!tag.name.starts_with("WG") && !tag.name.starts_with("WH"))
        return std::nullopt;
    // Dropping the "W" leaves an ordinary number: "WG0430" becomes "G0430" and then "G430".
    // Without digits there is no result.
    return normalize_strong(std::string_view(tag.name).substr(1));
}

// Returns what follows "WT" as written, without normalising it; a bare "WT" has no code.
std::optional<std::string> gbf_morphology_code(MarkupTag const& tag) {
    if (!tag.name.starts_with("WT") || tag.name.size() <= 2)
        return std::nullopt;
    return tag.name.substr(2);
}

}  // namespace tamsel::sword
