/*
 * Turns one record into its reading by letting the scanner drive a consumer, which sorts each run
 * of text into the buffers open at that moment: plain text, word, words of Jesus, note or heading.
 * Tags open and close these buffers, and the order of the checks in the tag handler decides which
 * of them may see a tag. Whatever is still open at the end of the record is closed then. A
 * variant's source is cut out by its offsets and read again by a second, nested run.
 */
#include "converters/sword/markup_reading.h"

#include <optional>

#include "base/text.h"
#include "converters/sword/markup_scanner.h"

namespace tamsel::sword {

namespace {

// Elements that part words. Their opening and closing tags both add a space, and collapsing the
// text later folds the surplus. CM and CL are compared in their exact case, the others in any
// case.
bool is_spacing_element(MarkupTag const& tag) {
    static constexpr std::string_view spacing[] = {"l",   "p",   "br",   "lb",    "lg",
                                                   "div", "def", "item", "sense", "entry"};
    for (auto name : spacing) {
        if (tag.lower_name == name)
            return true;
    }
    return tag.name == "CM" || tag.name == "CL";
}

std::vector<std::string> morphology_tokens(std::string_view value) {
    std::vector<std::string> tokens;
    for (auto token : split_words(value))
        tokens.emplace_back(token);
    return tokens;
}

// The input is text already decoded, so each "&" stands for itself and is escaped too. Only ASCII
// characters are replaced, which leaves the bytes of longer UTF-8 characters untouched.
std::string sanitize(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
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
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// Good for one record: finish moves the result out. The text handed to the constructor must be the
// very text that is scanned and must outlive the reader, because variants are cut from it by tag
// offsets.
class RecordReader final : public MarkupConsumer {
  public:
    RecordReader(std::string_view preprocessed, ReadingLevel level)
        : m_text(preprocessed), m_level(level) {}

    // Suppressed text is dropped unless it lies directly in a heading. A script inside a heading
    // makes the stack two deep, so its text stays out of the heading as well.
    void text(std::string_view decoded) override {
        if (!suppressed() && !hidden()) {
            append_running_text(decoded);
        } else if (m_suppress.size() == 1 && m_heading) {
            *m_heading += decoded;
        }
    }

    // Takes the bytes as they stand, without decoding references, and adds nothing to headings.
    void character_data(std::string_view raw) override {
        if (!suppressed() && !hidden())
            append_running_text(raw);
    }

    void tag(MarkupTag const& tag) override {
        // Must come first: the check below would swallow the closing tag of a script or title and
        // leave everything after it suppressed.
        if (end_suppressed_element(tag))
            return;
        if (is_unsafe_element(tag) || is_heading_opener(tag)) {
            // A self-closing element has no end tag to wait for, so pushing it would suppress the
            // text that follows.
            if (!tag.closing && !tag.self_closing) {
                // Only an outermost, visible heading is collected; others still suppress their
                // text.
                if (is_heading_opener(tag) && m_suppress.empty() && !hidden())
                    m_heading.emplace();
                m_suppress.push_back(tag.lower_name);
            }
            return;
        }
        if (suppressed())
            return;
        // Comes before the hidden check because a hidden variant must still see the seg tag that
        // ends it. A seg that belongs to no variant falls through and has no effect of its own.
        if (m_level == ReadingLevel::TopLevel && m_notes.empty() && tag.lower_name == "seg" &&
            track_variant(tag))
            return;
        if (hidden())
            return;
        // Words, words of Jesus and numbers inside a note are not counted as the record's own.
        if (m_notes.empty()) {
            read_word(tag);
            read_words_of_jesus(tag);
        }
        if (read_note(tag))
            return;
        if (!tag.closing && m_notes.empty())
            read_numbers(tag);
        if (is_spacing_element(tag)) {
            if (!m_notes.empty()) {
                m_notes.back() += ' ';
            } else {
                m_plain += ' ';
                if (m_red_depth > 0)
                    m_red += ' ';
            }
        }
    }

    // Closes what the record left open, so that unfinished notes, headings, words and variants
    // still appear. An open variant runs to the end of the text.
    MarkupReading finish() && {
        while (!m_notes.empty()) {
            m_reading.footnotes.push_back(collapse_whitespace(m_notes.back()));
            m_notes.pop_back();
        }
        if (m_heading) {
            m_reading.headings.push_back(collapse_whitespace(*m_heading));
            m_heading.reset();
        }
        if (m_red_depth > 0)
            m_reading.red_letter.push_back(collapse_whitespace(m_red));
        end_word();
        if (m_variant)
            end_variant(m_text.size());
        m_reading.plain_text = collapse_whitespace(m_plain);
        m_reading.sanitized = sanitize(m_reading.plain_text);
        return std::move(m_reading);
    }

  private:
    // The start is the offset just after the opening seg tag; the depth counts open seg tags, this
    // one included.
    struct OpenVariant {
        std::string subtype;
        std::size_t start;
        int depth;
    };

    bool suppressed() const { return !m_suppress.empty(); }
    // A variant with a subtype other than "x-1" adds nothing to the record's own reading; its text
    // shows up only among the variants.
    bool hidden() const { return m_variant && m_variant->subtype != "x-1"; }

    // Note text goes to the note alone and never reaches the plain text, the word or the words of
    // Jesus.
    void append_running_text(std::string_view text) {
        if (!m_notes.empty()) {
            m_notes.back() += text;
            return;
        }
        m_plain += text;
        if (m_word)
            m_word->text += text;
        if (m_red_depth > 0)
            m_red += text;
    }

    // Ends the innermost unsafe or heading element when the tag closes it.
    bool end_suppressed_element(MarkupTag const& tag) {
        bool gbf_closer = is_gbf_heading_closer(tag);
        if (m_suppress.empty() || !(tag.closing || gbf_closer))
            return false;
        std::string const& top = m_suppress.back();
        // A heading opened by "TS2" is stacked as "ts2", and "Ts" closes it without a slash and
        // whatever its number. A closer that does not fit the innermost element is ignored.
        if (tag.lower_name != top && !(gbf_closer && top.starts_with("ts")))
            return false;
        m_suppress.pop_back();
        if (m_suppress.empty() && m_heading) {
            m_reading.headings.push_back(collapse_whitespace(*m_heading));
            m_heading.reset();
        }
        return true;
    }

    // Returns whether the seg tag belonged to a variant reading.
    bool track_variant(MarkupTag const& tag) {
        // Counts every seg tag, not just variants, so an inner seg does not end the variant: open
        // 1, inner open 2, inner close 1, close 0. The raw markup stops where the last closing tag
        // starts.
        if (m_variant) {
            if (tag.closing)
                --m_variant->depth;
            else if (!tag.self_closing)
                ++m_variant->depth;
            if (m_variant->depth == 0)
                end_variant(tag.start);
            return true;
        }
        if (!tag.closing && !tag.self_closing && is_variant_reading(tag)) {
            m_variant =
                OpenVariant{std::string(attribute_value(tag.attributes, "subtype")), tag.end, 1};
            return true;
        }
        return false;
    }

    // Cuts the source between the two offsets and reads it at the nested level, where seg tags are
    // not tracked, so this cannot recurse further.
    void end_variant(std::size_t end) {
        ReadingVariant variant;
        variant.subtype = std::move(m_variant->subtype);
        variant.raw_markup = std::string(m_text.substr(m_variant->start, end - m_variant->start));
        variant.reading = tokenize_markup(variant.raw_markup, ReadingLevel::Nested);
        m_reading.variants.push_back(std::move(variant));
        m_variant.reset();
    }

    void end_word() {
        if (!m_word)
            return;
        m_word->text = collapse_whitespace(m_word->text);
        m_reading.words.push_back(std::move(*m_word));
        m_word.reset();
    }

    void read_word(MarkupTag const& tag) {
        if (tag.lower_name != "w")
            return;
        // Words do not nest: a new word tag also ends a word left unclosed.
        end_word();
        if (tag.closing)
            return;
        ReadingWord word{.text = {},
                         .strongs = collect_strongs(attribute_value(tag.attributes, "lemma")),
                         .morphology = morphology_tokens(attribute_value(tag.attributes, "morph"))};
        if (tag.self_closing)
            m_reading.words.push_back(std::move(word));
        else
            m_word = std::move(word);
    }

    // The caller must have checked that the depth is above zero. A passage is stored only when the
    // outermost level ends, so nested quotes give one item.
    void lower_red_depth() {
        if (--m_red_depth == 0) {
            m_reading.red_letter.push_back(collapse_whitespace(m_red));
            m_red.clear();
        }
    }

    void read_words_of_jesus(MarkupTag const& tag) {
        if (tag.name == "FR") {
            if (!tag.self_closing)
                ++m_red_depth;
        } else if (tag.name == "Fr") {
            if (m_red_depth > 0)
                lower_red_depth();
        } else if (tag.lower_name == "q") {
            if (!tag.closing && !tag.self_closing) {
                bool jesus = is_words_of_jesus(tag);
                // A closing tag is not asked who speaks, so the answer is kept from the opener.
                // With another speaker's quote inside one of Jesus, the first closer pops false
                // and the passage goes on; the second pops true and ends it.
                m_quotes.push_back(jesus);
                if (jesus)
                    ++m_red_depth;
            } else if (tag.closing && !m_quotes.empty()) {
                bool jesus = m_quotes.back();
                m_quotes.pop_back();
                // The depth may already be zero here, since "Fr" lowers it without touching the
                // stack of quotes.
                if (jesus && m_red_depth > 0)
                    lower_red_depth();
            }
        }
    }

    // Returns whether the tag was a note tag. Only the outermost note of a nest has a buffer.
    bool read_note(MarkupTag const& tag) {
        if (!is_note_element(tag))
            return false;
        if (tag.closing || tag.name == "Rf") {
            if (m_note_depth > 1) {
                --m_note_depth;
            } else {
                m_note_depth = 0;
                if (!m_notes.empty()) {
                    m_reading.footnotes.push_back(collapse_whitespace(m_notes.back()));
                    m_notes.pop_back();
                }
            }
        } else if (tag.self_closing) {
            // A self-closing note outside other notes counts as an empty footnote; inside one it
            // is ignored.
            if (m_note_depth == 0)
                m_reading.footnotes.emplace_back();
        } else {
            if (m_note_depth == 0)
                m_notes.emplace_back();
            ++m_note_depth;
        }
        return true;
    }

    // Fills the record-wide lists; the same numbers of a word tag are also stored with the word
    // itself. The morphology value of a sync tag stays one item, while that of a word is split
    // into tokens.
    void read_numbers(MarkupTag const& tag) {
        auto append = [](std::vector<std::string>& list, std::vector<std::string> items) {
            for (auto& item : items)
                list.push_back(std::move(item));
        };
        if (tag.lower_name == "w") {
            append(m_reading.strongs, collect_strongs(attribute_value(tag.attributes, "lemma")));
            append(m_reading.morphology,
                   morphology_tokens(attribute_value(tag.attributes, "morph")));
        } else if (tag.lower_name == "sync") {
            std::string_view type = attribute_value(tag.attributes, "type");
            std::string_view value = attribute_value(tag.attributes, "value");
            if (equals_ignoring_ascii_case(type, "strongs"))
                append(m_reading.strongs, collect_strongs(value));
            else if (equals_ignoring_ascii_case(type, "morph"))
                m_reading.morphology.emplace_back(value);
        } else if (auto number = gbf_strong_number(tag)) {
            m_reading.strongs.push_back(std::move(*number));
        } else if (auto code = gbf_morphology_code(tag)) {
            m_reading.morphology.push_back(std::move(*code));
        }
    }

    // Constant after construction.
    std::string_view m_text;
    ReadingLevel m_level;

    MarkupReading m_reading;
    std::string m_plain;
    // Holds at most one buffer, because inner notes write into the outermost one.
    std::vector<std::string> m_notes;
    int m_note_depth = 0;
    // Lower-case names of the open unsafe and heading elements, innermost last.
    std::vector<std::string> m_suppress;
    std::optional<std::string> m_heading;
    int m_red_depth = 0;
    std::string m_red;
    // One flag for each open quote: whether Jesus speaks it.
    std::vector<bool> m_quotes;
    std::optional<ReadingWord> m_word;
    std::optional<OpenVariant> m_variant;
};

}  // namespace

MarkupReading tokenize_markup(std::string_view text, ReadingLevel level) {
    std::string preprocessed = preprocess_markup(text);
    // Tag offsets count in the preprocessed text, so the reader gets that and not the original.
    RecordReader reader(preprocessed, level);
    scan_markup(preprocessed, reader);
    return std::move(reader).finish();
}

std::vector<ReadingVariant> read_variants(std::string_view text) {
    // A tag's name follows its "<" after white space and slashes. Whatever could be a seg
    // tag that way (any byte beyond ASCII counting as white space) sends the record to the
    // whole reading.
    bool may_hold_seg = false;
    for (std::size_t open = text.find('<'); open != std::string_view::npos && !may_hold_seg;
         open = text.find('<', open + 1)) {
        std::size_t name = open + 1;
        while (name < text.size()) {
            auto byte = static_cast<unsigned char>(text[name]);
            if (byte != '/' && byte != ' ' && (byte < 0x09 || byte > 0x0D) && byte < 0x80)
                break;
            ++name;
        }
        // A prefix is enough: "segment" costs a needless full reading but cannot change the
        // result.
        may_hold_seg = starts_with_ignoring_ascii_case(text.substr(name), "seg");
    }
    if (!may_hold_seg)
        return {};
    return tokenize_markup(text).variants;
}

}  // namespace tamsel::sword
