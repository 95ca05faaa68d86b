/*
 * Tells UUID text by length first, since the four accepted forms differ in size, then checks each
 * character of the one form that fits.
 */
#include "engine/notes/note_uuid.h"

#include "base/text.h"

namespace tamsel::notes {

namespace {

bool is_hex_digit(char c) {
    return hex_digit_value(static_cast<unsigned char>(c)).has_value();
}

// True for empty text too; the caller's case 32 fixes the length.
bool is_plain_hex(std::string_view text) {
    for (char c : text) {
        if (!is_hex_digit(c))
            return false;
    }
    return true;
}

bool is_hyphenated(std::string_view text) {
    if (text.size() != 36)
        return false;
    for (std::size_t index = 0; index < text.size(); ++index) {
        // Groups of 8-4-4-4-12 put hyphens at 8, 8+1+4=13, 18 and 23.
        bool const hyphen_place = index == 8 || index == 13 || index == 18 || index == 23;
        if (hyphen_place ? text[index] != '-' : !is_hex_digit(text[index]))
            return false;
    }
    return true;
}

}  // namespace

bool is_uuid_text(std::string_view text) {
    switch (text.size()) {
        case 32:
            return is_plain_hex(text);
        case 36:
            return is_hyphenated(text);
        case 38:
            return text.front() == '{' && text.back() == '}' && is_hyphenated(text.substr(1, 36));
        case 45:
            // The prefix takes 9 of the 45 characters, leaving the 36 that is_hyphenated requires.
            return starts_with_ignoring_ascii_case(text, "urn:uuid:") &&
                   is_hyphenated(text.substr(9));
        default:
            return false;
    }
}

}  // namespace tamsel::notes
