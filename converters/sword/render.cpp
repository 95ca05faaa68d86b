#include "converters/sword/render.h"

#include <array>
#include <optional>
#include <utility>

#include "base/text.h"
#include "converters/sword/book_names.h"
#include "converters/sword/markup_scanner.h"
#include "converters/sword/render_words.h"
#include "engine/markup/markup_to_text.h"
#include "engine/markup/stored_markup.h"

namespace tamsel::sword {
namespace {

// An element open in the output. `key` is what its end tag is matched by (the source name,
// or the pair key of a GBF font code); `output` is the stored element written for it, empty
// when none was written.
struct OpenElement {
    std::string key;
    std::string_view output;
};

enum class CaptureKind { Note, Heading };

// A note or heading being rendered on its own, with the running text it interrupted.
struct Capture {
    CaptureKind kind;
    std::string saved_output;
    std::vector<OpenElement> saved_open;
    std::string_view note_kind;
    int depth = 1;
};

// Block-like elements whose start and end keep the words around them apart.
bool separates_words(std::string_view name) {
    return is_named(name, "l") || is_named(name, "p") || is_named(name, "lg") ||
           is_named(name, "div") || is_named(name, "def") || is_named(name, "item") ||
           is_named(name, "sense") || is_named(name, "entry");
}

std::optional<CaptureKind> capture_kind(MarkupTag const& tag) {
    if (is_note_element(tag))
        return CaptureKind::Note;
    if (is_heading_opener(tag) || is_gbf_heading_closer(tag))
        return CaptureKind::Heading;
    return std::nullopt;
}

// Whether any attribute of that name has a value; milestone pairs are marked this way.
bool has_value(MarkupTag const& tag, std::string_view name) {
    for (auto const& [attribute_name, value] : tag.attributes) {
        if (is_named(attribute_name, name) && !value.empty())
            return true;
    }
    return false;
}

// The GBF font codes: "FI" … "Fi" italic, "FB" … "Fb" bold, "FR" … "Fr" red letters.
struct FontCode {
    std::string_view open, close, key, output;
};
constexpr std::array<FontCode, 3> font_codes = {{
    {"FI", "Fi", "fi", "i"},
    {"FB", "Fb", "fb", "b"},
    {"FR", "Fr", "fr", "red"},
}};

// Appends « name="value"» with the value escaped.
void append_attribute(std::string& out, std::string_view name, std::string_view value) {
    out += ' ';
    out += name;
    out += "=\"";
    append_escaped_markup(out, value);
    out += '"';
}

// The Strong's numbers of an attribute value as one stored "strong" value.
std::string joined_strongs(std::string_view value) {
    std::string joined;
    append_joined_strongs(joined, value);
    return joined;
}

// The stored element a source element becomes (empty for none); its attribute text is
// written to `attributes`, which is emptied first.
std::string_view map_element(MarkupTag const& tag, std::string& attributes) {
    attributes.clear();
    auto const& name = tag.lower_name;
    auto const value = [&](std::string_view attribute_name) {
        return attribute_value(tag.attributes, attribute_name);
    };
    for (auto const& code : font_codes) {
        if (is_named(tag.name, code.open))
            return code.output;
    }
    if (is_named(name, "b") || is_named(name, "strong"))
        return "b";
    if (is_named(name, "i") || is_named(name, "em") ||
        (is_named(name, "transchange") && is_named(value("type"), "added")))
        return "i";
    if (is_named(name, "hi")) {
        auto style = value("type");
        if (style.empty())
            style = value("rend");
        if (is_named(style, "bold"))
            return "b";
        if (is_named(style, "italic"))
            return "i";
        if (is_named(style, "smallcaps") || is_named(style, "small-caps"))
            return "sc";
        return {};
    }
    if (is_named(name, "small") || is_named(name, "divinename"))
        return "sc";
    if (is_named(name, "l"))
        return "l";
    if (is_named(name, "p") || (is_named(name, "div") && is_named(value("type"), "paragraph")))
        return "p";
    if (is_named(name, "br") || is_named(name, "lb"))
        return "br";
    if (is_named(name, "q"))
        return is_words_of_jesus(tag) ? "red" : "";
    if (is_named(name, "w")) {
        auto const lemma = value("lemma");
        auto const morph = value("morph");
        std::size_t const before = attributes.size();
        attributes += " strong=\"";
        std::size_t const numbers = attributes.size();
        // Strong's numbers are letters and digits: nothing in them needs escaping.
        append_joined_strongs(attributes, lemma);
        if (attributes.size() == numbers)
            attributes.resize(before);
        else
            attributes += '"';
        if (!morph.empty())
            append_attribute(attributes, "morph", morph);
        if (!lemma.empty())
            append_attribute(attributes, "lemma", lemma);
        return "w";
    }
    if (is_named(name, "foreign")) {
        if (!value("xml:lang").empty())
            append_attribute(attributes, "lang", value("xml:lang"));
        if (is_named(value("dir"), "ltr") || is_named(value("dir"), "rtl"))
            append_attribute(attributes, "dir", value("dir"));
        return "foreign";
    }
    if (is_named(name, "ref") || is_named(name, "reference") || is_named(name, "scripref")) {
        auto const source = value("osisref").empty() ? value("passage") : value("osisref");
        if (auto const target = normalise_target(source)) {
            append_attribute(attributes, "target", *target);
            return "ref";
        }
        return {};
    }
    return {};
}

// A Strong's number or morphology code written after its word: GBF's «WH7225» and «WTH8799»,
// and ThML's «<sync type="Strongs" value="H7225"/>». Nothing for other tags, and for codes
// that give no value.
struct WordCode {
    std::string_view name;
    std::string value;
};
bool is_word_code(MarkupTag const& tag) {
    return is_named(tag.lower_name, "sync") || tag.name.starts_with("WG") ||
           tag.name.starts_with("WH") || tag.name.starts_with("WT");
}
std::optional<WordCode> word_code(MarkupTag const& tag) {
    std::optional<WordCode> code;
    if (is_named(tag.lower_name, "sync")) {
        auto const type = ascii_lowercase(attribute_value(tag.attributes, "type"));
        auto const value = attribute_value(tag.attributes, "value");
        if (type == "strongs") {
            code = WordCode{"strong", joined_strongs(value)};
        } else if (type == "morph") {
            code = WordCode{"morph", std::string(value)};
        }
    } else if (auto number = gbf_strong_number(tag)) {
        code = WordCode{"strong", std::move(*number)};
    } else if (auto morphology = gbf_morphology_code(tag)) {
        code = WordCode{"morph", std::move(*morphology)};
    }
    if (code && code->value.empty())
        return std::nullopt;
    return code;
}

class Renderer final : public MarkupConsumer {
  public:
    void text(std::string_view decoded) override {
        if (suppressed())
            return;
        append_escaped_markup(m_output, decoded);
    }
    void character_data(std::string_view raw) override {
        if (suppressed())
            return;
        append_escaped_markup(m_output, raw);
    }
    void tag(MarkupTag const& tag) override;

    RenderedMarkup finish() && {
        while (!m_captures.empty())
            finish_capture();
        close_open_elements(0);
        m_result.markup = std::move(m_output);
        return std::move(m_result);
    }

  private:
    bool suppressed() const { return !m_unsafe.empty() || m_hidden_depth > 0; }

    void close_open_elements(std::size_t depth) {
        while (m_open.size() > depth) {
            if (!m_open.back().output.empty())
                append_end_tag(m_open.back().output);
            m_open.pop_back();
        }
    }

    void append_end_tag(std::string_view name) {
        m_output += "</";
        m_output += name;
        m_output += '>';
    }

    void capture_tag(MarkupTag const& tag, CaptureKind kind);
    void finish_capture();
    void attach_code(WordCode const& code);
    void closing_tag(MarkupTag const& tag, std::string_view key);
    void opening_tag(MarkupTag const& tag);

    std::string m_output;
    std::vector<OpenElement> m_open;
    std::vector<std::string> m_unsafe;
    int m_hidden_depth = 0;
    std::vector<Capture> m_captures;
    RenderedMarkup m_result;
    std::string m_attributes;  // of the element being opened
};

void Renderer::tag(MarkupTag const& tag) {
    bool const opening = !tag.closing && !tag.self_closing;
    if (!m_unsafe.empty()) {
        if (tag.closing && is_named(tag.lower_name, m_unsafe.back()))
            m_unsafe.pop_back();
        else if (opening && is_unsafe_element(tag))
            m_unsafe.push_back(tag.lower_name);
        return;
    }
    if (is_unsafe_element(tag)) {
        if (opening)
            m_unsafe.push_back(tag.lower_name);
        return;
    }
    if (m_hidden_depth > 0) {
        if (is_named(tag.lower_name, "seg")) {
            if (tag.closing)
                --m_hidden_depth;
            else if (!tag.self_closing)
                ++m_hidden_depth;
        }
        return;
    }
    // Of a variant only the main reading "x-1" is rendered, as an ordinary seg.
    if (!tag.closing && is_variant_reading(tag) &&
        !is_named(attribute_value(tag.attributes, "subtype"), "x-1")) {
        m_hidden_depth = tag.self_closing ? 0 : 1;
        return;
    }
    if (auto const kind = capture_kind(tag)) {
        capture_tag(tag, *kind);
        return;
    }
    for (auto const& code : font_codes) {
        if (is_named(tag.name, code.close)) {
            closing_tag(tag, code.key);
            return;
        }
        if (is_named(tag.name, code.open)) {
            opening_tag(tag);
            return;
        }
    }
    if (is_word_code(tag)) {
        if (auto const code = word_code(tag))
            attach_code(*code);
        return;
    }
    // The end of an OSIS milestone pair is written as a self-closing tag with an "eID".
    if (tag.closing || has_value(tag, "eid")) {
        closing_tag(tag, tag.lower_name);
        return;
    }
    opening_tag(tag);
}

void Renderer::closing_tag(MarkupTag const& tag, std::string_view key) {
    for (std::size_t depth = m_open.size(); depth > 0; --depth) {
        if (is_named(m_open[depth - 1].key, key)) {
            close_open_elements(depth - 1);
            break;
        }
    }
    if (separates_words(tag.lower_name))
        m_output += ' ';
}

void Renderer::opening_tag(MarkupTag const& tag) {
    auto const type = attribute_value(tag.attributes, "type");
    auto const& name = tag.lower_name;
    if (m_captures.empty() &&
        (is_named(name, "p") || (is_named(name, "div") && is_named(type, "paragraph")) ||
         (is_named(name, "milestone") && is_named(type, "x-p")) || is_named(tag.name, "CM")))
        m_result.paragraph = true;
    auto const output = map_element(tag, m_attributes);
    bool const gbf_break = is_named(tag.name, "CM") || is_named(tag.name, "CL");
    if (separates_words(name) || gbf_break)
        m_output += ' ';
    if (is_named(output, "br") || gbf_break) {
        m_output += "<br/>";
        return;
    }
    if (!output.empty()) {
        m_output += '<';
        m_output += output;
        m_output += m_attributes;
        m_output += '>';
    }
    // A self-closing tag with an "sID" starts an OSIS milestone pair: it stays open until the
    // tag with the matching "eID".
    if (tag.self_closing && !has_value(tag, "sid")) {
        if (!output.empty())
            append_end_tag(output);
        return;
    }
    // A q that is not the words of Jesus is still pushed, so that its end tag cannot end an
    // outer q's red letters.
    if (!output.empty() || is_named(name, "q")) {
        std::string_view key = name;
        for (auto const& code : font_codes) {
            if (is_named(tag.name, code.open))
                key = code.key;
        }
        m_open.push_back({std::string(key), output});
    }
}

void Renderer::capture_tag(MarkupTag const& tag, CaptureKind kind) {
    bool const closing = tag.closing || is_named(tag.name, "Rf") || is_named(tag.name, "Ts");
    if (!m_captures.empty() && m_captures.back().kind == kind) {
        if (tag.self_closing && !closing)
            return;
        auto& capture = m_captures.back();
        capture.depth += closing ? -1 : 1;
        if (capture.depth == 0)
            finish_capture();
        return;
    }
    if (closing)
        return;
    m_captures.push_back(Capture{
        .kind = kind,
        .saved_output = std::exchange(m_output, {}),
        .saved_open = std::exchange(m_open, {}),
        .note_kind = is_named(attribute_value(tag.attributes, "type"), "crossReference")
                         ? "cross-reference"
                         : "footnote",
        .depth = 1,
    });
    if (tag.self_closing)
        finish_capture();
}

void Renderer::finish_capture() {
    close_open_elements(0);
    auto capture = std::move(m_captures.back());
    m_captures.pop_back();
    auto content = std::exchange(m_output, std::move(capture.saved_output));
    m_open = std::move(capture.saved_open);
    if (capture.kind == CaptureKind::Heading) {
        m_result.headings.push_back(std::move(content));
        return;
    }
    // A cross-reference note that is only a reference in words becomes a link to it.
    if (capture.note_kind == "cross-reference" && content.find("<ref ") == std::string::npos) {
        if (auto const text = markup_to_text(content)) {
            if (auto const target = normalise_target(*text)) {
                std::string link = "<ref";
                append_attribute(link, "target", *target);
                content = link + ">" + content + "</ref>";
            }
        }
    }
    auto marker = std::to_string(m_result.notes.size() + 1);
    m_output += "<note marker=\"" + marker + "\" kind=\"" + std::string(capture.note_kind) + "\"/>";
    m_result.notes.push_back(RenderedNote{.marker = std::move(marker),
                                          .kind = std::string(capture.note_kind),
                                          .markup = std::move(content)});
}

void Renderer::attach_code(WordCode const& code) {
    std::string closing_text;
    for (auto element = m_open.rbegin(); element != m_open.rend(); ++element) {
        if (!element->output.empty())
            closing_text += "</" + std::string(element->output) + ">";
    }
    attach_to_last_word(m_output, closing_text, code.name, code.value);
}

}  // namespace

RenderedMarkup render_rich(std::string_view text) {
    Renderer renderer;
    scan_markup(preprocess_markup(text), renderer);
    return std::move(renderer).finish();
}

std::string flatten_rendered(RenderedMarkup const& rendered) {
    std::string out;
    for (auto const& heading : rendered.headings)
        out += "<h>" + heading + "</h>";
    out += rendered.markup;
    for (auto const& note : rendered.notes) {
        auto const anchor = "<note marker=\"" + note.marker + "\" kind=\"" + note.kind + "\"/>";
        auto const full = "<note marker=\"" + note.marker + "\" kind=\"" + note.kind + "\">" +
                          note.markup + "</note>";
        for (auto found = out.find(anchor); found != std::string::npos;
             found = out.find(anchor, found + full.size()))
            out.replace(found, anchor.size(), full);
    }
    return out;
}

}  // namespace tamsel::sword
