/*
 * Writes and reads the JSON exchanged between the host and the reader child, and the page records
 * kept in the cache. Requests and languages are written through JSON values, while pages and
 * pictures are assembled as text. The readers parse the whole text first and then check its shape,
 * with read_page shared by the pages reply and the cached record. Keys are looked up by name, so
 * the different key orders of the writers do not matter to them.
 */
#include "engine/document_reader/request.h"

#include <optional>

#include "base/base64.h"
#include "base/json.h"

namespace tamsel::document_reader {
namespace {

using json::Value;

// The order matters: an index into this list is both the case number in read_request_field and the
// position in the array form of a request. A new or moved field needs the same change in that
// switch, whose default takes index 4, "image".
constexpr std::string_view request_fields[] = {"path", "options", "scratch", "cache", "image"};

Result<void> read_request_field(Request& request, std::size_t field, Value const& value) {
    switch (field) {
        case 0:
            request.path = TRY(json::read_string(value));
            break;
        case 1:
            request.options = TRY(Options::from_value(value));
            break;
        case 2:
            request.scratch = TRY(json::read_string(value));
            break;
        case 3:
            request.cache = TRY(json::read_string(value));
            break;
        default:
            request.image = TRY(json::read_u32(value));
            break;
    }
    return {};
}

// All keys are looked up before any value is read, so a missing key is reported ahead of a wrong
// type: {"text":5} fails for the missing "number". With require_all false, a missing
// "machine_read" leaves the field at false.
Result<Page> read_page(Value const& value, bool require_all) {
    if (!value.is_object())
        return failure(json::invalid_type(json::describe(value), "struct Page"));
    Page page;
    auto number = value.find("number");
    auto text = value.find("text");
    auto machine_read = value.find("machine_read");
    if (number == value.end())
        return failure(json::missing_field("number"));
    if (text == value.end())
        return failure(json::missing_field("text"));
    if (machine_read == value.end() && require_all)
        return failure(json::missing_field("machine_read"));
    page.number = TRY(json::read_u32(*number));
    page.text = TRY(json::read_string(*text));
    if (machine_read != value.end())
        page.machine_read = TRY(json::read_bool(*machine_read));
    return page;
}

}  // namespace

Result<Request> read_request(std::string_view text) {
    auto value = TRY(json::parse(text, {.duplicates = json::Duplicates::Refuse}));
    Request request;
    if (value.is_object()) {
        // The loop goes through the wanted fields, not the keys present. Unknown keys are
        // therefore ignored, and the first field missing in list order is the one reported.
        for (std::size_t field = 0; field < std::size(request_fields); ++field) {
            auto found = value.find(std::string(request_fields[field]));
            if (found == value.end())
                return failure(json::missing_field(request_fields[field]));
            TRY(read_request_field(request, field, *found));
        }
        return request;
    }
    if (value.is_array()) {
        // Both length checks come before the indexing below. Four elements give "invalid length
        // 4", while six give "trailing characters".
        if (value.size() < std::size(request_fields))
            return failure("invalid length " + std::to_string(value.size()) +
                           ", expected struct Request with 5 elements");
        if (value.size() > std::size(request_fields))
            return failure("trailing characters");
        for (std::size_t field = 0; field < std::size(request_fields); ++field)
            TRY(read_request_field(request, field, value[field]));
        return request;
    }
    return failure(json::invalid_type(json::describe(value), "struct Request"));
}

Result<std::string> write_request(Request const& request) {
    // A std::map-backed value sorts the keys at every level, as the request wants.
    Value options = Value(TRY(request.options.to_value()));
    // All five fields are written even when they are empty or 0, because read_request refuses an
    // object that lacks one.
    Value value = {{"cache", request.cache},
                   {"image", request.image},
                   {"options", std::move(options)},
                   {"path", request.path},
                   {"scratch", request.scratch}};
    return json::to_compact(value);
}

std::string write_languages_reply(std::vector<std::string> const& codes) {
    return json::to_compact(Value(codes));
}

// The quotes are added by hand and nothing is escaped, since the base64 alphabet holds no
// character that JSON needs escaped.
std::string write_picture_reply(std::string_view png) {
    std::string out = "\"data:image/png;base64,";
    append_base64(out, png);
    out += '"';
    return out;
}

std::string write_pages_reply(std::vector<Page> const& pages) {
    std::string out = "[";
    for (auto const& page : pages) {
        // Only the opening bracket is there before the first page, so a length above 1 means that
        // a page precedes this one. No pages give "[]".
        if (out.size() > 1)
            out += ',';
        out += page.machine_read ? "{\"machine_read\":true,\"number\":"
                                 : "{\"machine_read\":false,\"number\":";
        out += std::to_string(page.number);
        out += ",\"text\":";
        json::append_string(out, page.text);
        out += '}';
    }
    out += ']';
    return out;
}

// One element that is not a valid page fails the whole reply; no partial list is returned.
Result<std::vector<Page>> read_pages_reply(std::string_view text) {
    auto value = TRY(json::parse(text));
    if (!value.is_array())
        return failure(json::invalid_type(json::describe(value), "a sequence"));
    std::vector<Page> pages;
    pages.reserve(value.size());
    for (auto const& element : value)
        pages.push_back(TRY(read_page(element, true)));
    return pages;
}

// Only the text needs escaping: the number is plain digits and the flag is one of two fixed
// endings.
std::string write_page_record(Page const& page) {
    std::string out = "{\"number\":" + std::to_string(page.number) + ",\"text\":";
    json::append_string(out, page.text);
    out += page.machine_read ? ",\"machine_read\":true}" : ",\"machine_read\":false}";
    return out;
}

Result<Page> read_page_record(std::string_view text) {
    auto value = TRY(json::parse(text, {.duplicates = json::Duplicates::Refuse}));
    return read_page(value, true);
}

// The line break ends the line on standard error; reader_error_excerpt trims it when the host
// quotes the text.
std::string error_line(Error const& error) {
    return "Could not read: " + error.render() + "\n";
}

}  // namespace tamsel::document_reader
