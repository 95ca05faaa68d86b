#include "engine/markup/stored_markup.h"

#include <optional>

#include "base/text.h"
#include "engine/markup/common_markup_check.h"
#include "engine/markup/markup_rules.h"
#include "engine/markup/xml_content.h"

namespace tamsel {
namespace {

constexpr char const* comment_text =
    "Processing instructions and comments are not permitted in stored markup";
constexpr char const* namespace_text = "Namespaces are not allowed in stored markup";
constexpr char const* depth_text = "Stored markup is nested more than 256 elements deep";

// Collects the first fault of each kind while the reader walks the fragment; which one is
// reported is decided once the whole fragment is known to be well-formed.
class Checker : public XmlContentHandler {
  public:
    void start_element(std::string_view local_name, bool in_namespace,
                       std::span<XmlAttribute const> attributes) override {
        ++m_depth;
        if (m_element_fault)
            return;
        if (m_depth > markup_depth_limit + 1)  // the wrapper is not counted
            m_element_fault = Error(depth_text);
        else
            m_element_fault = check_element(local_name, in_namespace, attributes);
    }
    void end_element(std::string_view) override { --m_depth; }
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
        auto const* element = find_markup_element(local_name);
        if (!element)
            return Error("Unsafe markup element: " + std::string(local_name));
        if (in_namespace)
            return Error(namespace_text);
        for (auto const& attribute : attributes) {
            int index =
                attribute.prefixed ? -1 : find_markup_attribute(*element, attribute.local_name);
            if (index < 0)
                return Error("Unsafe markup attribute: " + std::string(attribute.local_name));
            if (auto fault = check_markup_value(element->attributes[index].rule, attribute.value))
                return fault;
        }
        return std::nullopt;
    }

    bool m_saw_comment = false;
    std::size_t m_depth = 0;
    std::optional<Error> m_element_fault;
};

bool is_forbidden_character(char32_t c) {
    return (c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0xFFFE || c == 0xFFFF;
}

}  // namespace

Result<void> validate_markup(std::string_view markup) {
    // Nearly every fragment a module holds is plain markup that the quick check settles
    // without building anything; the reader runs for the rest and for every fault.
    if (accepts_common_markup(markup))
        return {};
    return validate_markup_in_full(markup);
}

Result<void> validate_markup_in_full(std::string_view markup) {
    Checker checker;
    TRY(read_xml_content(markup, "root", checker));
    return checker.verdict();
}

std::string escape_markup(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    append_escaped_markup(out, text);
    return out;
}

namespace {

// Appends `text` escaped; false, with part of it appended, at the first byte that does not
// begin a UTF-8 character.
bool append_escaped_utf8(std::string& out, std::string_view text) {
    // Runs of characters that stay as they are are copied whole; only ASCII needs a look,
    // and the two characters beyond it that XML refuses.
    std::size_t run = 0;
    for (std::size_t offset = 0; offset < text.size();) {
        auto byte = static_cast<unsigned char>(text[offset]);
        std::size_t length = 1;
        char const* replacement = nullptr;
        if (byte < 0x80) {
            if (byte == '&')
                replacement = "&amp;";
            else if (byte == '<')
                replacement = "&lt;";
            else if (byte == '>')
                replacement = "&gt;";
            else if (byte == '"')
                replacement = "&quot;";
            else if (is_forbidden_character(byte))
                replacement = " ";
        } else {
            auto decoded = decode_utf8(text, offset);
            if (!decoded)
                return false;
            length = decoded->length;
            if (is_forbidden_character(decoded->code_point))
                replacement = " ";
        }
        if (replacement) {
            out.append(text.substr(run, offset - run));
            out += replacement;
            run = offset + length;
        }
        offset += length;
    }
    out.append(text.substr(run));
    return true;
}

}  // namespace

void append_escaped_markup(std::string& out, std::string_view text) {
    std::size_t const before = out.size();
    if (append_escaped_utf8(out, text))
        return;
    out.resize(before);
    append_escaped_utf8(out, to_valid_utf8(text));
}

}  // namespace tamsel
