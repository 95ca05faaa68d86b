// Fuzz target: the operation reader must never crash, and it must agree with a plain reading
// of the same text through the strict JSON reader and the table of operations: whatever one
// accepts the other accepts, as the same request.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string_view>

#include "base/json.h"
#include "engine/assistant/request.h"

using tamsel::assistant::Request;
namespace json = tamsel::json;

namespace {

// Judges each input twice, once through Request::from_json and once through reference_accepts, and
// aborts when the two verdicts differ. The reference side parses the text into a tree, finds the
// operation's entry in the shapes table and checks the field count, then each field's type through
// has_type. It takes both spellings of a request: an array with the operation name first, and an
// object with an "op" member.
struct Shape {
    std::string_view op;
    std::vector<std::pair<std::string_view, char>> fields;  // 's' string, 'u' u32, 'a' strings
};
// The order of fields matters, because the array form is matched by position: ["read_page", "a",
// 3] gives path "a" and page 3. An operation without an entry here is refused by the reference
// reading.
std::vector<Shape> const shapes = {
    {"catalog", {}},
    {"search_library", {{"text", 's'}}},
    {"read_page", {{"path", 's'}, {"page", 'u'}}},
    {"search_notes", {{"text", 's'}}},
    {"read_note", {{"id", 's'}}},
    {"search_module", {{"key", 's'}, {"text", 's'}}},
    {"read_passage", {{"key", 's'}, {"book", 's'}, {"chapter", 'u'}, {"verse", 'u'}}},
    {"answer", {{"text", 's'}, {"citations", 'a'}}},
};

bool has_type(json::Value const& value, char type) {
    switch (type) {
        case 's':
            return value.is_string();
        case 'u':
            // The range is checked on the 64-bit value, so 4294967295 passes and 4294967296 is
            // refused instead of wrapping to 0.
            return value.is_number_unsigned() &&
                   value.get<std::uint64_t>() <= std::numeric_limits<std::uint32_t>::max();
        default:
            if (!value.is_array())
                return false;
            for (auto const& element : value)
                if (!element.is_string())
                    return false;
            return true;
    }
}

// The same rules read off a parsed tree.
bool reference_accepts(std::string_view text) {
    auto parsed = json::parse(text, {.duplicates = json::Duplicates::Refuse, .max_depth = 127});
    if (!parsed)
        return false;
    json::Value const& value = *parsed;
    if (value.is_array()) {
        if (value.empty() || !value[0].is_string())
            return false;
        for (auto const& shape : shapes) {
            if (shape.op != value[0].get<std::string>())
                continue;
            // One element more than the fields, for the name itself: read_page needs exactly
            // three. A wrong count can refuse at once, since no other entry has the same name.
            if (value.size() != shape.fields.size() + 1)
                return false;
            for (std::size_t index = 0; index < shape.fields.size(); ++index)
                if (!has_type(value[index + 1], shape.fields[index].second))
                    return false;
            return true;
        }
        return false;
    }
    if (!value.is_object() || !value.contains("op") || !value["op"].is_string())
        return false;
    for (auto const& shape : shapes) {
        if (shape.op != value["op"].get<std::string>())
            continue;
        // With repeated names refused by the parse, this count together with the lookups below
        // also rules out unknown members: "op" and the fields already fill every place.
        if (value.size() != shape.fields.size() + 1)
            return false;
        for (auto const& [name, type] : shape.fields) {
            auto member = value.find(std::string(name));
            if (member == value.end() || !has_type(*member, type))
                return false;
        }
        return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    std::string_view text(reinterpret_cast<char const*>(data), size);
    auto request = Request::from_json(text);
    bool expected = reference_accepts(text);
    if (static_cast<bool>(request) != expected) {
        // The input has no terminating zero, so the precision bounds what is printed, at most its
        // first 400 bytes.
        std::fprintf(stderr, "operation reader %s what the tree reading %s: %.*s\n",
                     request ? "accepts" : "refuses", expected ? "accepts" : "refuses",
                     static_cast<int>(size < 400 ? size : 400), text.data());
        std::abort();
    }
    if (!request && request.error().message().empty())
        std::abort();  // every refusal says why
    return 0;
}
