/*
 * Gets a fragment's search text and `strong` values, first from the quick collector and, when that
 * declines, from a walk of the XML reader whose events append to one result. The validating
 * variant puts the full rule check between the two. The full read begins with an empty result of
 * its own, so nothing a declined quick pass may have left behind reaches the caller.
 */
#include "engine/markup/search_parts.h"

#include "engine/markup/common_markup_check.h"
#include "engine/markup/stored_markup.h"
#include "engine/markup/xml_content.h"

namespace tamsel {
namespace {

class SearchPartsReader final : public XmlContentHandler {
  public:
    explicit SearchPartsReader(MarkupSearchParts& parts) : m_parts(parts) {}
    void start_element(std::string_view name, bool,
                       std::span<XmlAttribute const> attributes) override {
        if (name == "br") {
            m_parts.text.push_back(' ');
        } else if (name == "w") {
            for (auto const& attribute : attributes)
                if (attribute.local_name == "strong" && !attribute.prefixed)
                    m_parts.strong.emplace_back(attribute.value);
        }
    }
    void end_element(std::string_view) override {}
    void text(std::string_view text) override { m_parts.text.append(text); }

  private:
    MarkupSearchParts& m_parts;
};

}  // namespace

Result<MarkupSearchParts> read_search_parts(std::string_view markup) {
    MarkupSearchParts parts;
    if (collect_common_search_parts(markup, parts))
        return parts;
    return read_search_parts_in_full(markup);
}

Result<MarkupSearchParts> read_search_parts_in_full(std::string_view markup) {
    MarkupSearchParts parts;
    SearchPartsReader reader(parts);
    TRY(read_xml_content(markup, "root", reader));
    return parts;
}

Result<MarkupSearchParts> validate_and_read_search_parts(std::string_view markup) {
    MarkupSearchParts parts;
    if (collect_common_search_parts(markup, parts))
        return parts;
    // The reader alone accepts elements outside the permitted set, so this check has to come
    // first.
    TRY(validate_markup_in_full(markup));
    return read_search_parts_in_full(markup);
}

}  // namespace tamsel
