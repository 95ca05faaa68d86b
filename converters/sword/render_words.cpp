#include "converters/sword/render_words.h"

#include <optional>
#include <vector>

#include "base/text.h"
#include "engine/markup/stored_markup.h"

namespace tamsel::sword {
namespace {

constexpr std::size_t none = std::string_view::npos;

struct TextNode {
    std::size_t start = 0;
    std::size_t end = 0;
    std::size_t word_element = none;  // where the start tag of the innermost enclosing w begins
};

struct Walk {
    bool well_formed = false;
    std::optional<TextNode> last_text;  // the last text that is not only white space
};

struct OpenElement {
    std::string_view name;
    std::size_t start;
};

// Reads rendered stored markup as a tree, the way an XML reader would see it inside a root
// element. The renderer writes this markup itself (escaped text, double-quoted escaped
// attribute values, no comments or declarations), so tags and text are told apart by "<"
// and ">" alone; only the nesting of the elements has to be checked.
Walk walk_markup(std::string_view document) {
    Walk walk;
    std::vector<OpenElement> open;
    std::size_t position = 0;
    while (position < document.size()) {
        if (document[position] != '<') {
            auto end = document.find('<', position);
            if (end == none)
                end = document.size();
            if (!trim(document.substr(position, end - position)).empty()) {
                TextNode node{.start = position, .end = end, .word_element = none};
                for (auto element = open.rbegin(); element != open.rend(); ++element) {
                    if (element->name == "w") {
                        node.word_element = element->start;
                        break;
                    }
                }
                walk.last_text = node;
            }
            position = end;
            continue;
        }
        auto const tag_end = document.find('>', position);
        if (tag_end == none)
            return walk;
        auto const content = document.substr(position + 1, tag_end - position - 1);
        bool const closing = content.starts_with('/');
        bool const self_closing = !closing && content.ends_with('/');
        auto name = content.substr(closing ? 1 : 0);
        name = name.substr(0, name.find_first_of(" /"));
        if (name.empty())
            return walk;
        if (closing) {
            if (open.empty() || open.back().name != name)
                return walk;
            open.pop_back();
        } else if (!self_closing) {
            open.push_back({name, position});
        }
        position = tag_end + 1;
    }
    walk.well_formed = open.empty();
    return walk;
}

std::string attribute_text(std::string_view name, std::string_view escaped_value) {
    return " " + std::string(name) + "=\"" + std::string(escaped_value) + "\"";
}

}  // namespace

void attach_to_last_word(std::string& output, std::string_view closing_text, std::string_view name,
                         std::string_view value) {
    auto const escaped = escape_markup(value);
    auto const document = output + std::string(closing_text);
    auto const walk = walk_markup(document);
    if (!walk.well_formed)
        return;
    if (!walk.last_text) {
        output += "<w" + attribute_text(name, escaped) + "/>";
        return;
    }
    auto const& text = *walk.last_text;
    if (text.word_element != none) {
        auto const tag_end = output.find('>', text.word_element);
        auto const start_tag =
            std::string_view(output).substr(text.word_element, tag_end - text.word_element);
        auto const key = " " + std::string(name) + "=\"";
        if (auto const found = start_tag.find(key); found != none) {
            // Values are escaped, so the next double quotation mark ends this one.
            auto const value_end = output.find('"', text.word_element + found + key.size());
            output.insert(value_end, " " + escaped);
        } else {
            output.insert(tag_end, attribute_text(name, escaped));
        }
        return;
    }
    auto const node = std::string_view(output).substr(text.start, text.end - text.start);
    auto const word = last_word(node);
    std::string wrapped;
    wrapped += node.substr(0, word.start);
    wrapped += "<w" + attribute_text(name, escaped) + ">";
    wrapped += node.substr(word.start, word.end - word.start);
    wrapped += "</w>";
    wrapped += node.substr(word.end);
    output.replace(text.start, text.end - text.start, wrapped);
}

}  // namespace tamsel::sword
