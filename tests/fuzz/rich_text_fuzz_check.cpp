// The check of the rich-text fuzz target. It uses the markup validator, which needs a
// compiler with std::expected, so the run script builds it with the ordinary compiler.

#include <span>
#include <string>

#include "engine/markup/stored_markup.h"
#include "engine/markup/xml_content.h"

namespace {

struct DiscardingHandler : tamsel::XmlContentHandler {
    void start_element(std::string_view, bool, std::span<tamsel::XmlAttribute const>) override {}
    void end_element(std::string_view) override {}
    void text(std::string_view) override {}
};

}  // namespace

std::string rich_text_markup_problem(std::string const& markup) {
    DiscardingHandler handler;
    auto const read = tamsel::read_xml_content(markup, "root", handler);
    if (!read)
        return "not well-formed: " + read.error().render();
    auto const valid = tamsel::validate_markup(markup);
    if (!valid && valid.error().render() != "Unsafe markup element: sup")
        return "not stored markup: " + valid.error().render();
    return {};
}
