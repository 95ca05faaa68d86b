#include "engine/markup/note_sanitiser.h"

#include <gumbo.h>

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <optional>
#include <vector>

#include "base/text.h"
#include "engine/markup/note_sanitiser_nesting.h"
#include "engine/markup/note_sanitiser_style.h"

namespace tamsel {

namespace {

using Names = std::initializer_list<std::string_view>;

bool is_one_of(std::string_view name, Names names) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// The elements a note may keep. Everything else, except the two dropped with their content,
// is unwrapped: the element goes and its content stays in its place.
Names const allowed_elements = {
    "a",        "abbr",       "acronym",    "area",    "article", "aside",   "b",    "bdi",
    "bdo",      "blockquote", "br",         "caption", "center",  "cite",    "code", "col",
    "colgroup", "data",       "dd",         "del",     "details", "dfn",     "div",  "dl",
    "dt",       "em",         "figcaption", "figure",  "footer",  "h1",      "h2",   "h3",
    "h4",       "h5",         "h6",         "header",  "hgroup",  "hr",      "i",    "img",
    "ins",      "kbd",        "li",         "map",     "mark",    "nav",     "ol",   "p",
    "pre",      "q",          "rp",         "rt",      "rtc",     "ruby",    "s",    "samp",
    "small",    "span",       "strike",     "strong",  "sub",     "summary", "sup",  "table",
    "tbody",    "td",         "th",         "thead",   "time",    "tr",      "tt",   "u",
    "ul",       "var",        "wbr"};

Names const void_elements = {"area", "br", "col", "hr", "img", "wbr"};

// The task lists of the notes editor carry data-type and data-checked.
Names const common_attributes = {"lang", "title", "dir", "style", "data-type", "data-checked"};

struct ElementAttributes {
    std::string_view element;
    Names attributes;
};

ElementAttributes const element_attributes[] = {
    {"a", {"href", "hreflang"}},
    {"bdo", {"dir"}},
    {"blockquote", {"cite"}},
    {"col", {"align", "char", "charoff", "span"}},
    {"colgroup", {"align", "char", "charoff", "span"}},
    {"del", {"cite", "datetime"}},
    {"hr", {"align", "size", "width"}},
    {"img", {"align", "alt", "height", "src", "width"}},
    {"ins", {"cite", "datetime"}},
    {"ol", {"start"}},
    {"q", {"cite"}},
    {"table", {"align", "char", "charoff", "summary"}},
    {"tbody", {"align", "char", "charoff"}},
    {"td", {"align", "char", "charoff", "colspan", "headers", "rowspan", "colwidth"}},
    {"th", {"align", "char", "charoff", "colspan", "headers", "rowspan", "scope", "colwidth"}},
    {"thead", {"align", "char", "charoff"}},
    {"tr", {"align", "char", "charoff"}},
};

Names const url_attributes = {"href", "src", "cite"};
Names const url_schemes = {"http", "https", "mailto", "data", "tamsel", "strong"};
Names const link_prefixes = {"http://", "https://", "mailto:", "tamsel:", "strong:"};
Names const picture_prefixes = {"data:image/png;base64,", "data:image/jpeg;base64,",
                                "data:image/webp;base64,"};

constexpr std::string_view link_rel = "noopener noreferrer";

bool is_attribute_allowed(std::string_view element, std::string_view attribute) {
    if (is_one_of(attribute, common_attributes))
        return true;
    for (auto const& entry : element_attributes) {
        if (entry.element == element)
            return is_one_of(attribute, entry.attributes);
    }
    return false;
}

bool is_ascii_alpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The scheme of a URL as a browser's URL parser finds it (lower case), or nothing for a
// relative URL: surrounding controls and spaces are ignored and tabs and line ends inside
// are dropped, so "java\tscript:" is the scheme "javascript".
std::optional<std::string> url_scheme(std::string_view url) {
    while (!url.empty() && static_cast<unsigned char>(url.front()) <= 0x20)
        url.remove_prefix(1);
    std::string scheme;
    for (char const c : url) {
        if (c == '\t' || c == '\n' || c == '\r')
            continue;
        if (c == ':')
            return scheme.empty() ? std::nullopt : std::optional(ascii_lowercase(scheme));
        bool const fits =
            is_ascii_alpha(c) ||
            (!scheme.empty() && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'));
        if (!fits)
            return std::nullopt;
        scheme += c;
    }
    return std::nullopt;
}

bool starts_with_one_of(std::string_view value, Names prefixes) {
    return std::any_of(prefixes.begin(), prefixes.end(),
                       [&](std::string_view prefix) { return value.starts_with(prefix); });
}

// The value an allowed attribute keeps after the URL and style rules, or nothing when the
// attribute is removed.
std::optional<std::string> filtered_value(std::string_view element, std::string_view attribute,
                                          std::string_view value) {
    if (is_one_of(attribute, url_attributes)) {
        auto const scheme = url_scheme(value);
        if (scheme && !is_one_of(*scheme, url_schemes))
            return std::nullopt;
    }
    if (element == "img" && attribute == "src" && !starts_with_one_of(value, picture_prefixes))
        return std::nullopt;
    if (element == "a" && attribute == "href" && !starts_with_one_of(value, link_prefixes))
        return std::nullopt;
    if (attribute == "style") {
        auto style = filter_note_style(value);
        if (style.empty())
            return std::nullopt;
        return style;
    }
    return std::string(value);
}

enum class Treatment { Keep, Unwrap, Drop };

bool is_html_element(GumboNode const* node) {
    return (node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE) &&
           node->v.element.tag_namespace == GUMBO_NAMESPACE_HTML;
}

Treatment treatment_of(GumboNode const* node) {
    auto const tag = node->v.element.tag;
    // Scripts and styles go with their content in every namespace, since inside SVG their
    // content would otherwise be parsed as markup.
    if (tag == GUMBO_TAG_SCRIPT || tag == GUMBO_TAG_STYLE)
        return Treatment::Drop;
    // An element of SVG or MathML never stays, even when it shares a name (such as "a") with
    // an allowed HTML element: its attributes follow other rules.
    if (!is_html_element(node) || tag == GUMBO_TAG_UNKNOWN)
        return Treatment::Unwrap;
    return is_one_of(gumbo_normalized_tagname(tag), allowed_elements) ? Treatment::Keep
                                                                      : Treatment::Unwrap;
}

class NoteWriter {
  public:
    std::string const& text() const { return m_out; }

    void write_text(std::string_view text) {
        // The parser drops a line feed right after <pre>, so one that belongs to the content
        // needs another in front of it.
        if (m_out.size() == m_pre_content_start && text.starts_with('\n'))
            m_out += '\n';
        append_html_escaped(m_out, text);
    }

    void write_start_tag(GumboNode const* node, std::string_view name) {
        m_out += '<';
        m_out += name;
        GumboVector const& attributes = node->v.element.attributes;
        for (unsigned index = 0; index < attributes.length; ++index) {
            auto const* attribute = static_cast<GumboAttribute const*>(attributes.data[index]);
            std::string_view const attribute_name = attribute->name;
            if (attribute->attr_namespace != GUMBO_ATTR_NAMESPACE_NONE ||
                !is_attribute_allowed(name, attribute_name))
                continue;
            auto const value = filtered_value(name, attribute_name, attribute->value);
            if (value)
                write_attribute(attribute_name, *value);
        }
        if (name == "a")
            write_attribute("rel", link_rel);
        m_out += '>';
        if (name == "pre")
            m_pre_content_start = m_out.size();
    }

    void write_end_tag(std::string_view name) {
        m_out += "</";
        m_out += name;
        m_out += '>';
    }

  private:
    void write_attribute(std::string_view name, std::string_view value) {
        m_out += ' ';
        m_out += name;
        m_out += "=\"";
        append_html_escaped(m_out, value, HtmlContext::Attribute);
        m_out += '"';
    }

    std::string m_out;
    std::size_t m_pre_content_start = std::string::npos;
};

struct GumboOutputDeleter {
    void operator()(GumboOutput* output) const {
        gumbo_destroy_output(&kGumboDefaultOptions, output);
    }
};

// Walks the parsed fragment with an explicit stack, since hostile input may nest deeply.
std::string write_clean(GumboNode const* root) {
    struct Frame {
        GumboNode const* node;
        unsigned next_child;
        std::string_view end_tag;  // empty when the element was unwrapped
    };
    NoteWriter writer;
    std::vector<Frame> stack{{root, 0, {}}};
    while (!stack.empty()) {
        Frame& frame = stack.back();
        GumboVector const& children = frame.node->v.element.children;
        if (frame.next_child == children.length) {
            if (!frame.end_tag.empty())
                writer.write_end_tag(frame.end_tag);
            stack.pop_back();
            continue;
        }
        auto const* child = static_cast<GumboNode const*>(children.data[frame.next_child++]);
        switch (child->type) {
            case GUMBO_NODE_TEXT:
            case GUMBO_NODE_CDATA:
            case GUMBO_NODE_WHITESPACE:
                writer.write_text(child->v.text.text);
                break;
            case GUMBO_NODE_ELEMENT:
            case GUMBO_NODE_TEMPLATE:
                switch (treatment_of(child)) {
                    case Treatment::Drop:
                        break;
                    case Treatment::Unwrap:
                        stack.push_back({child, 0, {}});
                        break;
                    case Treatment::Keep: {
                        std::string_view const name =
                            gumbo_normalized_tagname(child->v.element.tag);
                        writer.write_start_tag(child, name);
                        stack.push_back({child, 0, is_one_of(name, void_elements) ? "" : name});
                        break;
                    }
                }
                break;
            default:  // comments, and the document node that a fragment never holds
                break;
        }
    }
    return writer.text();
}

}  // namespace

std::string sanitize_note_html(std::string_view html) {
    auto const source = limit_tag_nesting(to_valid_utf8(html));
    GumboOptions options = kGumboDefaultOptions;
    options.fragment_context = GUMBO_TAG_DIV;
    options.fragment_namespace = GUMBO_NAMESPACE_HTML;
    options.max_errors = 0;  // the errors are not used; do not collect them
    std::unique_ptr<GumboOutput, GumboOutputDeleter> output(
        gumbo_parse_with_options(&options, source.data(), source.size()));
    if (!output || !output->root)
        return {};
    return write_clean(output->root);
}

}  // namespace tamsel
