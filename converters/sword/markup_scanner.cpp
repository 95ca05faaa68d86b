#include "converters/sword/markup_scanner.h"

#include <array>
#include <cstdint>

#include "base/text.h"

namespace tamsel::sword {
namespace {

// Byte length of the white-space character at `offset`, or 0 when there is none.
std::size_t white_space_at(std::string_view text, std::size_t offset) {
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

// The end of the run that starts at `offset` and stops before white space or any of `stops`.
std::size_t run_end(std::string_view text, std::size_t offset, std::string_view stops) {
    while (offset < text.size() && stops.find(text[offset]) == std::string_view::npos &&
           white_space_at(text, offset) == 0)
        ++offset;
    return offset;
}

// A reference name of more than this many characters is no reference: the "&" is kept.
constexpr std::size_t longest_reference_name = 15;
// Bytes after the "&" in which the ";" must lie: 15 characters of at most 4 bytes each.
constexpr std::size_t reference_search_window = longest_reference_name * 4 + 1;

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
    bool hexadecimal = offset < name.size() && (name[offset] == 'x' || name[offset] == 'X');
    if (hexadecimal)
        ++offset;
    if (offset < name.size() && name[offset] == '+')
        ++offset;
    if (offset == name.size())
        return std::nullopt;
    std::uint64_t value = 0;
    for (; offset < name.size(); ++offset) {
        int digit = digit_value(name[offset], hexadecimal);
        if (digit < 0)
            return std::nullopt;
        value = value * (hexadecimal ? 16 : 10) + static_cast<std::uint64_t>(digit);
        if (value > 0xFFFFFFFFu)
            return std::nullopt;
    }
    if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return std::nullopt;
    return static_cast<char32_t>(value);
}

bool is_dropped_control(char32_t c) {
    bool control = c <= 0x1F || (c >= 0x7F && c <= 0x9F);
    bool kept = c == 0x09 || c == 0x0A || c == 0x0B || c == 0x0C || c == 0x0D || c == 0x85;
    return control && !kept;
}

MarkupTag read_tag(std::string_view content) {
    MarkupTag tag;
    tag.closing = content.starts_with('/');
    tag.self_closing = content.ends_with('/');
    std::size_t name_start = content.find_first_not_of('/');
    if (name_start == std::string_view::npos)
        name_start = content.size();
    std::size_t name_end = run_end(content, name_start, "/");
    tag.name = std::string(content.substr(name_start, name_end - name_start));
    tag.lower_name = ascii_lowercase(tag.name);
    tag.attributes = parse_attributes(content.substr(name_end));
    return tag;
}

// The offset of the ">" that ends the tag opened at `open`, skipping quoted stretches.
std::size_t tag_end(std::string_view text, std::size_t open) {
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
    for (std::size_t offset = 0; offset < text.size(); ++offset) {
        if (text[offset] == '<' && offset + 1 < text.size() && text[offset + 1] == ' ')
            out += "&lt;";
        else
            out += text[offset];
    }
    return out;
}

void scan_markup(std::string_view text, MarkupConsumer& consumer) {
    constexpr std::string_view comment_open = "<!--";
    constexpr std::string_view data_open = "<![CDATA[";
    std::size_t position = 0;
    while (position < text.size()) {
        std::size_t open = text.find('<', position);
        if (open != position)
            consumer.text(decode_entities(text.substr(position, open - position)));
        if (open == std::string_view::npos)
            return;
        std::string_view rest = text.substr(open);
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
        if (content.starts_with('!') || content.starts_with('?'))
            continue;
        MarkupTag tag = read_tag(content);
        tag.start = open;
        tag.end = close + 1;
        consumer.tag(tag);
    }
}

std::string decode_entities(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t offset = 0;
    while (offset < text.size()) {
        std::size_t amp = text.find('&', offset);
        if (amp == std::string_view::npos) {
            out += text.substr(offset);
            break;
        }
        out += text.substr(offset, amp - offset);
        std::size_t semicolon = text.substr(amp + 1, reference_search_window).find(';');
        if (semicolon == std::string_view::npos ||
            character_count(text.substr(amp + 1, semicolon)) > longest_reference_name) {
            out += '&';
            offset = amp + 1;
            continue;
        }
        std::string_view name = text.substr(amp + 1, semicolon);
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
            if (!is_dropped_control(*code_point))
                append_utf8(out, *code_point);
            continue;
        }
        out += text.substr(amp, offset - amp);
    }
    return out;
}

std::vector<Attribute> parse_attributes(std::string_view text) {
    std::vector<Attribute> attributes;
    std::size_t offset = 0;
    while (true) {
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
        std::size_t name_end = run_end(text, offset, "=");
        if (name_end == offset)
            break;  // "=" without a name: the rest is not readable
        std::string name = ascii_lowercase(text.substr(offset, name_end - offset));
        offset = skip_white_space(text, name_end);
        if (offset >= text.size())
            break;
        if (text[offset] != '=')
            continue;  // a valueless attribute disappears
        offset = skip_white_space(text, offset + 1);
        if (offset >= text.size())
            break;
        std::string_view value;
        char quote = text[offset];
        if (quote == '"' || quote == '\'') {
            std::size_t close = text.find(quote, offset + 1);
            if (close == std::string_view::npos) {
                value = text.substr(offset + 1);
                offset = text.size();
            } else {
                value = text.substr(offset + 1, close - offset - 1);
                offset = close + 1;
            }
        } else {
            std::size_t end = run_end(text, offset, "");
            value = text.substr(offset, end - offset);
            while (value.ends_with('/'))
                value.remove_suffix(1);
            offset = end;
        }
        attributes.emplace_back(std::move(name), decode_entities(value));
    }
    return attributes;
}

std::string_view attribute_value(std::vector<Attribute> const& attributes, std::string_view name) {
    for (auto const& [key, value] : attributes) {
        if (key == name)
            return value;
    }
    return {};
}

std::optional<std::string> normalize_strong(std::string_view token) {
    std::size_t colon = token.rfind(':');
    std::string_view part = trim(colon == std::string_view::npos ? token : token.substr(colon + 1));
    if (part.empty())
        return std::nullopt;
    char letter = part[0];
    if (letter >= 'a' && letter <= 'z')
        letter = static_cast<char>(letter - 'a' + 'A');
    if (letter != 'G' && letter != 'H')
        return std::nullopt;
    std::size_t offset = 1;
    std::uint64_t value = 0;
    while (offset < part.size() && part[offset] >= '0' && part[offset] <= '9') {
        value = value * 10 + static_cast<std::uint64_t>(part[offset] - '0');
        if (value > 0xFFFFFFFFu)
            return std::nullopt;
        ++offset;
    }
    if (offset == 1)
        return std::nullopt;
    return std::string(1, letter) + std::to_string(value);
}

std::vector<std::string> collect_strongs(std::string_view value) {
    std::vector<std::string> numbers;
    for (auto token : split_words(value)) {
        if (auto number = normalize_strong(token))
            numbers.push_back(std::move(*number));
    }
    return numbers;
}

std::string collapse_whitespace(std::string_view text) {
    std::string out;
    for (auto word : split_words(text)) {
        if (!out.empty())
            out += ' ';
        out += word;
    }
    return out;
}

bool is_unsafe_element(MarkupTag const& tag) {
    static constexpr std::array<std::string_view, 8> unsafe{
        "script", "style", "iframe", "object", "embed", "svg", "math", "template"};
    for (auto name : unsafe) {
        if (tag.lower_name == name)
            return true;
    }
    return false;
}

bool is_heading_opener(MarkupTag const& tag) {
    auto const& name = tag.lower_name;
    if (name == "title" || name == "head" || name == "h1" || name == "h2" || name == "h3")
        return true;
    return tag.name.size() >= 2 && tag.name.starts_with("TS");
}

bool is_gbf_heading_closer(MarkupTag const& tag) {
    return tag.name == "Ts";
}

bool is_note_element(MarkupTag const& tag) {
    return tag.lower_name == "note" || tag.name == "RF" || tag.name == "Rf";
}

bool is_variant_reading(MarkupTag const& tag) {
    return tag.lower_name == "seg" && attribute_value(tag.attributes, "type") == "x-variant";
}

bool is_words_of_jesus(MarkupTag const& tag) {
    if (tag.lower_name != "q")
        return false;
    std::string_view who = attribute_value(tag.attributes, "who");
    while (who.starts_with('#'))
        who.remove_prefix(1);
    return equals_ignoring_ascii_case(who, "jesus");
}

std::optional<std::string> gbf_strong_number(MarkupTag const& tag) {
    if (!tag.name.starts_with("WG") && !tag.name.starts_with("WH"))
        return std::nullopt;
    return normalize_strong(std::string_view(tag.name).substr(1));
}

std::optional<std::string> gbf_morphology_code(MarkupTag const& tag) {
    if (!tag.name.starts_with("WT") || tag.name.size() <= 2)
        return std::nullopt;
    return tag.name.substr(2);
}

}  // namespace tamsel::sword
