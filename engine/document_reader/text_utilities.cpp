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

// windows-1252 as the WHATWG maps 0x80 to 0x9F; every other byte is its own code point.
constexpr char16_t windows_1252_high[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

}  // namespace

std::string decode_utf16(std::string_view bytes, bool little_endian) {
    std::string out;
    out.reserve(bytes.size());
    auto unit_at = [&](std::size_t index) -> char16_t {
        auto const first = static_cast<std::uint8_t>(bytes[index]);
        auto const second = static_cast<std::uint8_t>(bytes[index + 1]);
        return little_endian ? char16_t(first | second << 8) : char16_t(first << 8 | second);
    };
    std::size_t index = 0;
    for (; index + 1 < bytes.size(); index += 2) {
        char16_t const unit = unit_at(index);
        if (unit >= 0xD800 && unit <= 0xDBFF && index + 3 < bytes.size()) {
            char16_t const low = unit_at(index + 2);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                append_utf8(out, 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (low - 0xDC00));
                index += 2;
                continue;
            }
        }
        append_utf8(out, unit >= 0xD800 && unit <= 0xDFFF ? char32_t(0xFFFD) : char32_t(unit));
    }
    if (index < bytes.size())
        append_utf8(out, 0xFFFD);  // an odd last byte
    return out;
}

std::string decode_windows_1252(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 2);
    for (char const byte : bytes) {
        auto const value = static_cast<std::uint8_t>(byte);
        append_utf8(out, value >= 0x80 && value < 0xA0 ? char32_t(windows_1252_high[value - 0x80])
                                                       : char32_t(value));
    }
    return out;
}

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
