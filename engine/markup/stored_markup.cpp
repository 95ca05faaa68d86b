#include "engine/markup/stored_markup.h"

#include <algorithm>
#include <array>
#include <optional>

#include "base/text.h"
#include "engine/markup/xml_content.h"
#include "engine/reference/parsed_reference.h"

namespace tamsel {
namespace {

constexpr char const* comment_text =
    "Processing instructions and comments are not permitted in stored markup";
constexpr char const* namespace_text = "Namespaces are not allowed in stored markup";
constexpr char const* direction_text = "Invalid text direction";
constexpr char const* strong_text = "Invalid Strong's number";

enum class ValueRule { None, Direction, Target, Strong };

struct AllowedAttribute {
    std::string_view name;
    ValueRule rule;
};

struct AllowedElement {
    std::string_view name;
    std::array<AllowedAttribute, 3> attributes;  // unused slots have an empty name
};

constexpr AllowedElement allowed_elements[] = {
    {"b", {}},
    {"h", {}},
    {"i", {}},
    {"l", {}},
    {"p", {}},
    {"br", {}},
    {"sc", {}},
    {"red", {}},
    {"root", {}},
    {"w",
     {{{"strong", ValueRule::Strong}, {"morph", ValueRule::None}, {"lemma", ValueRule::None}}}},
    {"ref", {{{"target", ValueRule::Target}}}},
    {"note", {{{"marker", ValueRule::None}, {"kind", ValueRule::None}}}},
    {"foreign", {{{"lang", ValueRule::None}, {"dir", ValueRule::Direction}}}},
};

AllowedElement const* find_element(std::string_view name) {
    for (auto const& element : allowed_elements)
        if (element.name == name)
            return &element;
    return nullptr;
}

// Tokens separated by any white space, each "G" or "H" and one or more ASCII digits.
bool is_strong_list(std::string_view value) {
    for (auto token : split_words(value)) {
        if (token.size() < 2 || (token[0] != 'G' && token[0] != 'H'))
            return false;
        if (!std::all_of(token.begin() + 1, token.end(),
                         [](char c) { return c >= '0' && c <= '9'; }))
            return false;
    }
    return true;
}

std::optional<Error> check_value(ValueRule rule, std::string_view value) {
    switch (rule) {
        case ValueRule::None:
            return std::nullopt;
        case ValueRule::Direction:
            if (value == "ltr" || value == "rtl")
                return std::nullopt;
            return Error(direction_text);
        case ValueRule::Target:
            if (auto parsed = ParsedReference::parse(value); !parsed)
                return parsed.error();
            return std::nullopt;
        case ValueRule::Strong:
            if (is_strong_list(value))
                return std::nullopt;
            return Error(strong_text);
    }
    return std::nullopt;
}

// Collects the first fault of each kind while the reader walks the fragment; which one is
// reported is decided once the whole fragment is known to be well-formed.
class Checker : public XmlContentHandler {
  public:
    void start_element(std::string_view local_name, bool in_namespace,
                       std::span<XmlAttribute const> attributes) override {
        if (m_element_fault)
            return;
        m_element_fault = check_element(local_name, in_namespace, attributes);
    }
    void end_element(std::string_view) override {}
    void text(std::string_view) override {}
    void comment() override { m_saw_comment = true; }
    void processing_instruction() override { m_saw_comment = true; }

    Result<void> verdict() const {
        if (m_saw_comment)
            return failure(comment_text);
        if (m_element_fault)
            return failure(*m_element_fault);
        return {};
    }

  private:
    static std::optional<Error> check_element(std::string_view local_name, bool in_namespace,
                                              std::span<XmlAttribute const> attributes) {
        auto const* element = find_element(local_name);
        if (!element)
            return Error("Unsafe markup element: " + std::string(local_name));
        if (in_namespace)
            return Error(namespace_text);
        for (auto const& attribute : attributes) {
            auto const* allowed =
                attribute.prefixed ? nullptr : find_attribute(*element, attribute.local_name);
            if (!allowed)
                return Error("Unsafe markup attribute: " + std::string(attribute.local_name));
            if (auto fault = check_value(allowed->rule, attribute.value))
                return fault;
        }
        return std::nullopt;
    }

    static AllowedAttribute const* find_attribute(AllowedElement const& element,
                                                  std::string_view name) {
        for (auto const& attribute : element.attributes)
            if (!attribute.name.empty() && attribute.name == name)
                return &attribute;
        return nullptr;
    }

    bool m_saw_comment = false;
    std::optional<Error> m_element_fault;
};

bool is_forbidden_character(char32_t c) {
    return (c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0xFFFE || c == 0xFFFF;
}

}  // namespace

Result<void> validate_markup(std::string_view markup) {
    Checker checker;
    TRY(read_xml_content(markup, "root", checker));
    return checker.verdict();
}

std::string escape_markup(std::string_view text) {
    std::string valid;
    if (!is_valid_utf8(text)) {
        valid = to_valid_utf8(text);
        text = valid;
    }
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    for (std::size_t offset = 0; offset < text.size();) {
        auto decoded = decode_utf8(text, offset);
        std::size_t length = decoded ? decoded->length : 1;
        char32_t c = decoded ? decoded->code_point : 0xFFFD;
        if (is_forbidden_character(c))
            out.push_back(' ');
        else if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else if (c == '"')
            out += "&quot;";
        else
            out.append(text.substr(offset, length));
        offset += length;
    }
    return out;
}

}  // namespace tamsel
