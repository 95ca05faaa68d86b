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

std::string html_to_text(std::string_view html) {
    auto const source = limit_tag_nesting(to_valid_utf8(html), html_nesting_limit);
    GumboOptions options = kGumboDefaultOptions;
    options.max_errors = 0;  // the parse errors are not used
    std::unique_ptr<GumboOutput, GumboOutputDeleter> output(
        gumbo_parse_with_options(&options, source.data(), source.size()));
    std::string out;
    if (!output || !output->document)
        return out;
    // An explicit stack: a document may nest deeply. A frame that closes a line-break
    // element carries `close_line`.
    struct Frame {
        GumboNode const* node;
        unsigned next_child;
        bool close_line;
    };
    std::vector<Frame> stack{{output->document, 0, false}};
    while (!stack.empty()) {
        Frame& frame = stack.back();
        GumboVector const& children = frame.node->type == GUMBO_NODE_DOCUMENT
                                          ? frame.node->v.document.children
                                          : frame.node->v.element.children;
        if (frame.next_child == children.length) {
            if (frame.close_line)
                out += '\n';
            stack.pop_back();
            continue;
        }
        auto const* child = static_cast<GumboNode const*>(children.data[frame.next_child++]);
        switch (child->type) {
            case GUMBO_NODE_TEXT:
            case GUMBO_NODE_CDATA:
            case GUMBO_NODE_WHITESPACE:
                out += child->v.text.text;
                break;
            case GUMBO_NODE_TEMPLATE:
                break;  // skipped with its content
            case GUMBO_NODE_ELEMENT: {
                GumboTag const tag = child->v.element.tag;
                if (is_one_of(tag, {GUMBO_TAG_SCRIPT, GUMBO_TAG_STYLE, GUMBO_TAG_TEMPLATE,
                                    GUMBO_TAG_IFRAME, GUMBO_TAG_OBJECT}))
                    break;
                bool const line =
                    is_one_of(tag, {GUMBO_TAG_P, GUMBO_TAG_BR, GUMBO_TAG_LI, GUMBO_TAG_H1,
                                    GUMBO_TAG_H2, GUMBO_TAG_H3, GUMBO_TAG_TR, GUMBO_TAG_DIV});
                if (line)
                    out += '\n';
                stack.push_back({child, 0, line});
                break;
            }
            default:
                break;  // comments
        }
    }
    return std::string(trim(out));
}

}  // namespace tamsel::document_reader
