#include "engine/markup/markup_to_text.h"

#include "base/text.h"
#include "engine/markup/xml_content.h"

namespace tamsel {
namespace {

class TextCollector : public XmlContentHandler {
  public:
    void start_element(std::string_view name, bool, std::span<XmlAttribute const>) override {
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
    std::size_t m_note_depth = 0;
};

}  // namespace

Result<std::string> markup_to_text(std::string_view markup) {
    TextCollector collector;
    TRY(read_xml_content(markup, "root", collector));
    std::string out;
    out.reserve(collector.collected().size());
    for (auto word : split_words(collector.collected())) {
        if (!out.empty())
            out.push_back(' ');
        out.append(word);
    }
    return out;
}

}  // namespace tamsel
