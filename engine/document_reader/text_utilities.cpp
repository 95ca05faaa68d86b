#include "engine/document_reader/text_utilities.h"

#include <gumbo.h>

#include <memory>
#include <vector>

#include "base/text.h"
#include "engine/markup/note_sanitiser_nesting.h"
#include "platform/files.h"

namespace tamsel::document_reader {
namespace {

constexpr char const* too_large_text = "Document exceeds the text reading limit";

// The parser's work per tag grows with the depth of the open elements; browsers stop nesting
// at a few hundred levels, and deeper start tags are read as text.
constexpr std::size_t html_nesting_limit = 512;

}  // namespace

namespace {

enum class Encoding { Utf8, Utf16Le, Utf16Be };

std::optional<Encoding> byte_order_mark(std::string_view bytes) {
    if (bytes.starts_with("\xEF\xBB\xBF"))
        return Encoding::Utf8;
    if (bytes.starts_with("\xFF\xFE"))
        return Encoding::Utf16Le;
    if (bytes.starts_with("\xFE\xFF"))
        return Encoding::Utf16Be;
    return std::nullopt;
}

std::size_t mark_length(Encoding encoding) {
    return encoding == Encoding::Utf8 ? 3 : 2;
}

bool is_one_of(GumboTag tag, std::initializer_list<GumboTag> tags) {
    for (auto candidate : tags)
        if (tag == candidate)
            return true;
    return false;
}

struct GumboOutputDeleter {
    void operator()(GumboOutput* output) const {
        gumbo_destroy_output(&kGumboDefaultOptions, output);
    }
};

}  // namespace

Result<std::string> read_bounded_file(std::filesystem::path const& path) {
    return read_file_within(path, text_file_limit, too_large_text);
}

Result<std::string> read_file_within(std::filesystem::path const& path, std::size_t limit,
                                     char const* too_large_message) {
    auto read = platform::read_regular_file(path, limit);
    if (!read && read.error().message() == platform::not_regular_file_text)
        return failure("Document is not a regular file");
    if (!read)
        return std::unexpected(std::move(read).error());
    if (read->too_large)
        return failure(too_large_message);
    return std::move(read->bytes);
}

std::string decode_document_text(std::string_view bytes) {
    if (auto encoding = byte_order_mark(bytes)) {
        bytes.remove_prefix(mark_length(*encoding));
        // A second mark right after the first is dropped too, and it is the one that counts.
        if (auto second = byte_order_mark(bytes)) {
            encoding = second;
            bytes.remove_prefix(mark_length(*second));
        }
        switch (*encoding) {
            case Encoding::Utf8:
                return to_valid_utf8(bytes);
            case Encoding::Utf16Le:
                return decode_utf16(bytes, true);
            case Encoding::Utf16Be:
                return decode_utf16(bytes, false);
        }
    }
    if (is_valid_utf8(bytes))
        return std::string(bytes);
    return decode_windows_1252(bytes);
}

namespace {

// Elements laid out as blocks: each stands on lines of its own.
bool is_block(GumboTag tag) {
    return is_one_of(
        tag, {GUMBO_TAG_P,        GUMBO_TAG_LI,         GUMBO_TAG_H1,      GUMBO_TAG_H2,
              GUMBO_TAG_H3,       GUMBO_TAG_H4,         GUMBO_TAG_H5,      GUMBO_TAG_H6,
              GUMBO_TAG_TR,       GUMBO_TAG_DIV,        GUMBO_TAG_ADDRESS, GUMBO_TAG_ARTICLE,
              GUMBO_TAG_ASIDE,    GUMBO_TAG_BLOCKQUOTE, GUMBO_TAG_CAPTION, GUMBO_TAG_CENTER,
              GUMBO_TAG_DD,       GUMBO_TAG_DETAILS,    GUMBO_TAG_DL,      GUMBO_TAG_DT,
              GUMBO_TAG_FIELDSET, GUMBO_TAG_FIGCAPTION, GUMBO_TAG_FIGURE,  GUMBO_TAG_FOOTER,
              GUMBO_TAG_FORM,     GUMBO_TAG_HEADER,     GUMBO_TAG_HR,      GUMBO_TAG_MAIN,
              GUMBO_TAG_NAV,      GUMBO_TAG_OL,         GUMBO_TAG_PRE,     GUMBO_TAG_SECTION,
              GUMBO_TAG_SUMMARY,  GUMBO_TAG_TABLE,      GUMBO_TAG_UL});
}

bool is_collapsible_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// Plain text laid out as a browser lays out normal text: a run of white space inside a block
// is one space, a block boundary one line end, and nothing at the two ends. Preformatted text
// keeps its white space.
class TextLayout {
  public:
    void text(std::string_view text, bool preformatted) {
        for (char c : text) {
            if (!preformatted && is_collapsible_space(c)) {
                m_space = true;
                continue;
            }
            flush();
            if (c == '\n')
                line_end();
            else
                m_out += c;
        }
    }
    // A space between table cells, so that their words do not run together.
    void space() { m_space = true; }
    void block_boundary() { m_line = true; }
    void line_break() {
        flush();
        line_end();
    }
    std::string take() const { return std::string(trim(m_out)); }

  private:
    void flush() {
        if (m_out.empty()) {
            // Nothing before the first text.
        } else if (m_line) {
            if (!m_out.ends_with('\n'))
                m_out += '\n';
        } else if (m_space && !m_out.ends_with('\n')) {
            m_out += ' ';
        }
        m_line = m_space = false;
    }
    // Line breaks of their own may leave one empty line between texts, never a run of them.
    void line_end() {
        if (!m_out.empty() && !m_out.ends_with("\n\n"))
            m_out += '\n';
    }

    std::string m_out;
    bool m_space = false;
    bool m_line = false;
};

}  // namespace

std::string html_to_text(std::string_view html) {
    auto const source = limit_tag_nesting(to_valid_utf8(html), html_nesting_limit);
    GumboOptions options = kGumboDefaultOptions;
    options.max_errors = 0;  // the parse errors are not used
    std::unique_ptr<GumboOutput, GumboOutputDeleter> output(
        gumbo_parse_with_options(&options, source.data(), source.size()));
    if (!output || !output->document)
        return {};
    // An explicit stack: a document may nest deeply. A frame of a block element closes it.
    struct Frame {
        GumboNode const* node;
        unsigned next_child;
        bool block;
        bool cell;
        bool preformatted;
    };
    TextLayout layout;
    std::vector<Frame> stack{{output->document, 0, false, false, false}};
    while (!stack.empty()) {
        Frame& frame = stack.back();
        GumboVector const& children = frame.node->type == GUMBO_NODE_DOCUMENT
                                          ? frame.node->v.document.children
                                          : frame.node->v.element.children;
        if (frame.next_child == children.length) {
            if (frame.block)
                layout.block_boundary();
            if (frame.cell)
                layout.space();
            stack.pop_back();
            continue;
        }
        bool const preformatted = frame.preformatted;
        auto const* child = static_cast<GumboNode const*>(children.data[frame.next_child++]);
        switch (child->type) {
            case GUMBO_NODE_TEXT:
            case GUMBO_NODE_CDATA:
            case GUMBO_NODE_WHITESPACE:
                layout.text(child->v.text.text, preformatted);
                break;
            case GUMBO_NODE_TEMPLATE:
                break;  // skipped with its content
            case GUMBO_NODE_ELEMENT: {
                GumboTag const tag = child->v.element.tag;
                // The title names the document in a browser's window, not on its page.
                if (is_one_of(tag, {GUMBO_TAG_SCRIPT, GUMBO_TAG_STYLE, GUMBO_TAG_TEMPLATE,
                                    GUMBO_TAG_IFRAME, GUMBO_TAG_OBJECT, GUMBO_TAG_TITLE}))
                    break;
                if (tag == GUMBO_TAG_BR) {
                    layout.line_break();
                    break;
                }
                bool const block = is_block(tag);
                bool const cell = tag == GUMBO_TAG_TD || tag == GUMBO_TAG_TH;
                if (block)
                    layout.block_boundary();
                if (cell)
                    layout.space();
                stack.push_back({child, 0, block, cell,
                                 preformatted || tag == GUMBO_TAG_PRE ||
                                     tag == GUMBO_TAG_TEXTAREA || tag == GUMBO_TAG_LISTING});
                break;
            }
            default:
                break;  // comments
        }
    }
    return layout.take();
}

}  // namespace tamsel::document_reader
