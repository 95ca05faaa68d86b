/*
 * Holds the character rules the output code shares: the script class of a character, the direction
 * of a line, and XML escaping. The line rules all walk the text through each_character, which
 * hands a visitor one character at a time with its source bytes and stops as soon as the visitor
 * returns false. No state is kept between calls.
 */
#include "engine/output/text_rules.h"

#include <unicode/uchar.h>

#include "base/text.h"

namespace tamsel::output {

namespace {

// Walks the characters of UTF-8 text; an invalid byte is passed on alone as U+FFFD.
template <typename Visit>
void each_character(std::string_view text, Visit visit) {
    std::size_t offset = 0;
    while (offset < text.size()) {
        auto decoded = decode_utf8(text, offset);
        // An undecodable byte counts as length 1, so the walk moves on and picks up again at the
        // next byte.
        std::size_t length = decoded ? decoded->length : 1;
        char32_t character = decoded ? decoded->code_point : U'\uFFFD';
        if (!visit(character, text.substr(offset, length)))
            return;
        offset += length;
    }
}

}  // namespace

int script_class(char32_t character) {
    if (character >= 0x0590 && character <= 0x05FF)
        return 1;
    if (character >= 0x0700 && character <= 0x074F)
        return 2;
    return 0;
}

std::vector<ScriptRun> split_script_runs(std::string_view line) {
    std::vector<ScriptRun> runs;
    each_character(line, [&](char32_t character, std::string_view bytes) {
        int script = script_class(character);
        // A space has class 0, so two Hebrew words with a space between them give three runs, of
        // classes 1, 0 and 1. The original bytes are appended, which keeps invalid ones unchanged.
        if (runs.empty() || runs.back().script != script)
            runs.push_back({script, {}});
        runs.back().text.append(bytes);
        return true;
    });
    return runs;
}

bool is_right_to_left(std::string_view line) {
    bool right_to_left = false;
    each_character(line, [&](char32_t character, std::string_view) {
        // Digits, spaces and punctuation are passed over, so "12 " before a Hebrew letter still
        // gives right-to-left. The first letter settles the answer and ends the walk.
        if (!u_hasBinaryProperty(static_cast<UChar32>(character), UCHAR_ALPHABETIC))
            return true;
        right_to_left = character >= 0x0590 && character <= 0x08FF;
        return false;
    });
    return right_to_left;
}

bool has_syriac(std::string_view line) {
    bool found = false;
    each_character(line, [&](char32_t character, std::string_view) {
        found = script_class(character) == 2;
        return !found;
    });
    return found;
}

// Working byte by byte suits UTF-8, because the bytes of a multi-byte character are all 0x80 or
// above and match no case. Each input byte is looked at once, so the & of a written entity is not
// escaped again.
void append_escaped_xml(std::string& out, char c) {
    switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&apos;";
            break;
        default:
            out += c;
    }
}

void append_escaped_xml(std::string& out, std::string_view text) {
    for (char c : text)
        append_escaped_xml(out, c);
}

std::string escape_xml(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    append_escaped_xml(out, text);
    return out;
}

}  // namespace tamsel::output
