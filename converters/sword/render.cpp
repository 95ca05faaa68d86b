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
bool separates_words(std::string_view lower_name) {
    static constexpr std::array<std::string_view, 8> names = {"l",   "p",    "lg",    "div",
                                                              "def", "item", "sense", "entry"};
    for (auto name : names) {
        if (lower_name == name)
            return true;
    }
    return false;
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
        if (attribute_name == name && !value.empty())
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

std::string attribute(std::string_view name, std::string_view value) {
    return " " + std::string(name) + "=\"" + escape_markup(value) + "\"";
}

// The Strong's numbers of an attribute value as one stored "strong" value.
std::string joined_strongs(std::string_view value) {
    std::string joined;
    for (auto const& number : collect_strongs(value)) {
        if (!joined.empty())
            joined += ' ';
        joined += number;
    }
    return joined;
}

struct MappedElement {
    std::string_view output;
    std::string attributes;
};

MappedElement map_element(MarkupTag const& tag) {
    auto const& name = tag.lower_name;
    auto const value = [&](std::string_view attribute_name) {
        return attribute_value(tag.attributes, attribute_name);
    };
    for (auto const& code : font_codes) {
        if (tag.name == code.open)
            return {code.output, ""};
    }
    if (name == "b" || name == "strong")
        return {"b", ""};
    if (name == "i" || name == "em" || (name == "transchange" && value("type") == "added"))
        return {"i", ""};
    if (name == "hi") {
        auto style = value("type");
        if (style.empty())
            style = value("rend");
        if (style == "bold")
            return {"b", ""};
        if (style == "italic")
            return {"i", ""};
        if (style == "smallcaps" || style == "small-caps")
            return {"sc", ""};
        return {};
    }
    if (name == "small" || name == "divinename")
        return {"sc", ""};
    if (name == "l")
        return {"l", ""};
    if (name == "p" || (name == "div" && value("type") == "paragraph"))
        return {"p", ""};
    if (name == "br" || name == "lb")
        return {"br", ""};
    if (name == "q")
        return {is_words_of_jesus(tag) ? "red" : "", ""};
    if (name == "w") {
        std::string attributes;
        auto const strong = joined_strongs(value("lemma"));
        if (!strong.empty())
            attributes += attribute("strong", strong);
        if (!value("morph").empty())
            attributes += attribute("morph", value("morph"));
        if (!value("lemma").empty())
            attributes += attribute("lemma", value("lemma"));
        return {"w", std::move(attributes)};
    }
    if (name == "foreign") {
        std::string attributes;
        if (!value("xml:lang").empty())
            attributes += attribute("lang", value("xml:lang"));
        if (value("dir") == "ltr" || value("dir") == "rtl")
            attributes += attribute("dir", value("dir"));
        return {"foreign", std::move(attributes)};
    }
    if (name == "ref" || name == "reference" || name == "scripref") {
        auto const source = value("osisref").empty() ? value("passage") : value("osisref");
        if (auto const target = normalise_target(source))
            return {"ref", attribute("target", *target)};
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
    return tag.lower_name == "sync" || tag.name.starts_with("WG") || tag.name.starts_with("WH") ||
           tag.name.starts_with("WT");
}
std::optional<WordCode> word_code(MarkupTag const& tag) {
    std::optional<WordCode> code;
    if (tag.lower_name == "sync") {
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
    void text(std::string const& decoded) override {
        if (suppressed())
            return;
        m_output += escape_markup(decoded);
    }
    void character_data(std::string_view raw) override {
        if (suppressed())
            return;
        m_output += escape_markup(raw);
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
                m_output += "</" + std::string(m_open.back().output) + ">";
            m_open.pop_back();
        }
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
};

void Renderer::tag(MarkupTag const& tag) {
    bool const opening = !tag.closing && !tag.self_closing;
    if (!m_unsafe.empty()) {
        if (tag.closing && tag.lower_name == m_unsafe.back())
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
        if (tag.lower_name == "seg") {
            if (tag.closing)
                --m_hidden_depth;
            else if (!tag.self_closing)
                ++m_hidden_depth;
        }
        return;
    }
    // Of a variant only the main reading "x-1" is rendered, as an ordinary seg.
    if (!tag.closing && is_variant_reading(tag) &&
        attribute_value(tag.attributes, "subtype") != "x-1") {
        m_hidden_depth = tag.self_closing ? 0 : 1;
        return;
    }
    if (auto const kind = capture_kind(tag)) {
        capture_tag(tag, *kind);
        return;
    }
    for (auto const& code : font_codes) {
        if (tag.name == code.close) {
            closing_tag(tag, code.key);
            return;
        }
        if (tag.name == code.open) {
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
        if (m_open[depth - 1].key == key) {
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
    if (m_captures.empty() && (name == "p" || (name == "div" && type == "paragraph") ||
                               (name == "milestone" && type == "x-p") || tag.name == "CM"))
        m_result.paragraph = true;
    auto const mapped = map_element(tag);
    bool const gbf_break = tag.name == "CM" || tag.name == "CL";
    if (separates_words(name) || gbf_break)
        m_output += ' ';
    if (mapped.output == "br" || gbf_break) {
        m_output += "<br/>";
        return;
    }
    if (!mapped.output.empty())
        m_output += "<" + std::string(mapped.output) + mapped.attributes + ">";
    // A self-closing tag with an "sID" starts an OSIS milestone pair: it stays open until the
    // tag with the matching "eID".
    if (tag.self_closing && !has_value(tag, "sid")) {
        if (!mapped.output.empty())
            m_output += "</" + std::string(mapped.output) + ">";
        return;
    }
    // A q that is not the words of Jesus is still pushed, so that its end tag cannot end an
    // outer q's red letters.
    if (!mapped.output.empty() || name == "q") {
        std::string key = name;
        for (auto const& code : font_codes) {
            if (tag.name == code.open)
                key = code.key;
        }
        m_open.push_back({std::move(key), mapped.output});
    }
}

void Renderer::capture_tag(MarkupTag const& tag, CaptureKind kind) {
    bool const closing = tag.closing || tag.name == "Rf" || tag.name == "Ts";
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
        .note_kind = attribute_value(tag.attributes, "type") == "crossReference" ? "cross-reference"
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
            if (auto const target = normalise_target(*text))
                content = "<ref" + attribute("target", *target) + ">" + content + "</ref>";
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
