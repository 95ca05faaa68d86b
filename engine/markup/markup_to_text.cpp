/*
 * Turns a markup fragment into plain text by two routes that must agree. The quick check gathers
 * the words itself; when it declines, the XML reader feeds a collector, whose raw text is then
 * split and rejoined.
 */
#include "engine/markup/markup_to_text.h"

#include "base/text.h"
#include "engine/markup/common_markup_check.h"
#include "engine/markup/stored_markup.h"
#include "engine/markup/xml_content.h"

namespace tamsel {
namespace {

class TextCollector : public XmlContentHandler {
  public:
    void start_element(std::string_view name, bool, std::span<XmlAttribute const>) override {
        // A break inside a note adds a space too, which is harmless because join_words collapses
        // the surplus: "a<br/><p>b</p>" is gathered as "a  b" and ends as "a b".
        if (name == "br" || name == "h" || name == "l" || name == "p")
            m_text.push_back(' ');
        else if (name == "note")
            ++m_note_depth;
    }
    void end_element(std::string_view name) override {
        if (name == "note")
            --m_note_depth;
    }
    void text(std::string_view text) override {
        if (m_note_depth == 0)
            m_text.append(text);
    }

    std::string const& collected() const { return m_text; }

  private:
    std::string m_text;
    // A depth rather than a flag, so text after an inner note's end stays excluded until the outer
    // note closes.
    std::size_t m_note_depth = 0;
};

std::string join_words(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (auto word : split_words(text)) {
        if (!out.empty())
            out.push_back(' ');
        out.append(word);
    }
    return out;
}

}  // namespace

Result<std::string> markup_to_text(std::string_view markup) {
    // Plain stored markup is read by the quick check in one pass; anything else, and every
    // fault, goes through the XML reader.
    std::string words;
    if (collect_common_markup_words(markup, words))
        return words;
    return markup_to_text_in_full(markup);
}

Result<void> validate_markup_to_text(std::string_view markup, std::string& text) {
    if (collect_common_markup_words(markup, text))
        return {};
    // Validation comes first because the text reader accepts well-formed markup that breaks the
    // other rules.
    TRY(validate_markup_in_full(markup));
    text = TRY(markup_to_text_in_full(markup));
    return {};
}

Result<std::string> markup_to_text_in_full(std::string_view markup) {
    TextCollector collector;
    TRY(read_xml_content(markup, "root", collector));
    return join_words(collector.collected());
}

}  // namespace tamsel
