#pragma once

// The tolerant scanner of module record text. Records are written in OSIS, ThML or GBF, are
// often mixed and rarely well-formed, so one scanner reads all of them and never asks which
// markup a module declares. The reading of records and the rendering into stored markup each
// give the delivered pieces their own meaning.

#include <cstddef>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tamsel::sword {

using Attribute = std::pair<std::string, std::string>;  // name (ASCII lower case), value

struct MarkupTag {
    bool closing = false;       // the content begins with "/"
    bool self_closing = false;  // the content ends with "/"
    std::string name;           // as written; may be empty
    std::string lower_name;     // ASCII lower case; every OSIS and ThML comparison uses it
    std::vector<Attribute> attributes;
    std::size_t start = 0;  // offset of the "<" in the scanned text
    std::size_t end = 0;    // offset just after the ">"
};

// Receives the pieces of a record in document order. The scan cannot be stopped.
class MarkupConsumer {
  public:
    virtual ~MarkupConsumer() = default;
    virtual void text(std::string_view decoded) = 0;
    virtual void character_data(std::string_view raw) = 0;
    virtual void tag(MarkupTag const& tag) = 0;
};

// The pre-pass before every scan: "< " is text, so it becomes "&lt; ". Offsets delivered by
// `scan_markup` refer to this pre-processed text.
std::string preprocess_markup(std::string_view text);

// Scans pre-processed record text. Comments, declarations and processing instructions are
// skipped; an unterminated comment, character-data section or tag ends the scan and drops
// the rest of the text.
void scan_markup(std::string_view preprocessed, MarkupConsumer& consumer);

// Decodes character references: the common named ones, decimal and hexadecimal numbers.
// Unknown or malformed references stay as written; references to control characters other
// than tab, line feed, U+000B, U+000C, carriage return and U+0085 vanish. One pass only.
std::string decode_entities(std::string_view text);
// The same, appended to `out`.
void append_decoded_entities(std::string& out, std::string_view text);

// The (name, value) pairs of the attribute part of a tag, in order, duplicates kept; names
// ASCII-lower-cased, values entity-decoded. Valueless attributes are dropped.
std::vector<Attribute> parse_attributes(std::string_view text);
// The same into `attributes`, whose pairs are overwritten so that their strings keep their
// room from tag to tag.
void read_attributes(std::string_view text, std::vector<Attribute>& attributes);

// Whether a name is exactly `literal`. Inline, so that a comparison with a name written in
// the code is a few instructions rather than a library call: every tag is compared with
// dozens of them.
inline bool is_named(std::string_view name, std::string_view literal) {
    return name.size() == literal.size() &&
           std::memcmp(name.data(), literal.data(), literal.size()) == 0;
}

// The value of the first attribute named exactly `name`, or "" when there is none.
inline std::string_view attribute_value(std::vector<Attribute> const& attributes,
                                        std::string_view name) {
    for (auto const& [key, value] : attributes) {
        if (is_named(key, name))
            return value;
    }
    return {};
}

// One Strong's number in the form letter plus decimal number without leading zeros
// ("strong:H07225" gives "H7225"), or nothing.
std::optional<std::string> normalize_strong(std::string_view token);
// The same number appended to `out`; false, with nothing appended, when there is none.
bool append_strong_number(std::string& out, std::string_view token);

// The Strong's numbers of the whitespace-separated tokens of a value, in order, duplicates
// kept; tokens that are no Strong's number are left out.
std::vector<std::string> collect_strongs(std::string_view value);
// Those numbers appended to `out`, joined by single spaces.
void append_joined_strongs(std::string& out, std::string_view value);

// The whitespace-separated pieces of a text joined by single spaces.
std::string collapse_whitespace(std::string_view text);

// Element classes that the reading and the rendering treat alike.
bool is_unsafe_element(MarkupTag const& tag);
bool is_heading_opener(MarkupTag const& tag);
bool is_gbf_heading_closer(MarkupTag const& tag);  // "Ts"
bool is_note_element(MarkupTag const& tag);        // note, "RF" or "Rf"
bool is_variant_reading(MarkupTag const& tag);     // seg of type "x-variant"
bool is_words_of_jesus(MarkupTag const& tag);      // q who="Jesus"

// GBF writes a Strong's number («WH7225») or a morphology code («WTH8799») as a tag after the
// word it belongs to. These give the number or the code, or nothing for any other tag.
std::optional<std::string> gbf_strong_number(MarkupTag const& tag);
std::optional<std::string> gbf_morphology_code(MarkupTag const& tag);

}  // namespace tamsel::sword
