/*
 * Turns manifest text into a tested Release, and holds the version and digest helpers that go with
 * it. The text is read in two ways: the JSON library's tree supplies the values, while a small
 * scanner walks the same bytes for member names and offsets, because repeated names vanish from
 * the tree. The scanner relies on well-formed input, so it must run only after json::parse has
 * accepted the text. Shape and types are tested first, then version and limits, and last the
 * address, size, digest and signature of the one package that fits this copy.
 */
#include "app/updates/update_manifest.h"

#include <algorithm>
#include <array>
#include <set>
#include <vector>

#include "app/updates/update_address.h"
#include "app/updates/update_errors.h"
#include "app/updates/update_signature.h"
#include "base/json.h"
#include "base/text.h"

namespace tamsel::updates {

namespace {

constexpr std::size_t max_notes_bytes = 16'000;
constexpr std::size_t date_bytes = 10;
// Two billion bytes: far above any real package, and below what a 32-bit size can hold.
constexpr std::uint64_t max_package_size = 2'000'000'000;
constexpr std::size_t sha256_digits = 64;

using json::Value;

// The members of the JSON object or the elements of the array that starts at `offset` of a
// text the strict reader has accepted: each with its name (empty for array elements) and
// the offset of its value. The reader keeps the last of two members of one name and cannot
// say whether there were two, which the record members must refuse.
struct Member {
    std::string name;
    std::size_t value_offset;
};

std::size_t skip_space(std::string_view text, std::size_t offset) {
    while (offset < text.size() && (text[offset] == ' ' || text[offset] == '\t' ||
                                    text[offset] == '\n' || text[offset] == '\r'))
        ++offset;
    return offset;
}

// Starts on the opening quote and ends just past the closing one. A backslash takes the next
// character with it, so an escaped quote does not end the string: the six characters "a\"b" read
// from offset 0 give 6.
std::size_t skip_string(std::string_view text, std::size_t offset) {
    for (++offset; text[offset] != '"'; ++offset)
        if (text[offset] == '\\')
            ++offset;
    return offset + 1;
}

// The end of the well-formed value at `offset`.
std::size_t skip_value(std::string_view text, std::size_t offset) {
    if (text[offset] == '"')
        return skip_string(text, offset);
    if (text[offset] != '{' && text[offset] != '[') {
        // Numbers, true, false and null have no closing mark, so they run up to a comma, a closing
        // bracket, white space or the end of the text.
        while (offset < text.size() &&
               std::string_view(",]} \t\n\r").find(text[offset]) == std::string_view::npos)
            ++offset;
        return offset;
    }
    // Braces and square brackets share one count, which is enough because the text is known to be
    // well formed. Strings are passed over whole, so a bracket inside one is not counted. For
    // [1,{"a":2}] the depth goes 1, 2, 1, 0, and the result lies just past the last bracket.
    std::size_t depth = 0;
    do {
        if (text[offset] == '"') {
            offset = skip_string(text, offset);
            continue;
        }
        if (text[offset] == '{' || text[offset] == '[')
            ++depth;
        else if (text[offset] == '}' || text[offset] == ']')
            --depth;
        ++offset;
    } while (depth > 0);
    return offset;
}

// `offset` must be on the opening bracket itself. Only the direct members are listed, since
// skip_value passes over nested values whole.
std::vector<Member> members(std::string_view text, std::size_t offset) {
    std::vector<Member> found;
    bool const object = text[offset] == '{';
    offset = skip_space(text, offset + 1);
    while (text[offset] != '}' && text[offset] != ']') {
        std::string name;
        if (object) {
            auto const end = skip_string(text, offset);
            name = MUST(json::read_string(MUST(json::parse(text.substr(offset, end - offset)))));
            offset = skip_space(text, skip_space(text, end) + 1);  // past the ":"
        }
        found.push_back({std::move(name), offset});
        offset = skip_space(text, skip_value(text, offset));
        if (text[offset] == ',')
            offset = skip_space(text, offset + 1);
    }
    return found;
}

// Reads a record of fixed fields from an object (other names ignored, each field once) or
// from an array of exactly its values in order. Gives the values in field order.
template <std::size_t N>
Result<std::array<Value const*, N>> read_record(Value const& value, std::string_view text,
                                                std::size_t offset,
                                                std::array<std::string_view, N> const& fields) {
    // These pointers lead into `value`, so the parsed document must outlive the result.
    std::array<Value const*, N> values{};
    if (value.is_array()) {
        if (value.size() != N)
            return failure(update_invalid);
        for (std::size_t i = 0; i < N; ++i)
            values[i] = &value[i];
        return values;
    }
    if (!value.is_object())
        return failure(update_invalid);
    // Only names in `fields` are tested for repeats; a repeated unknown name is ignored like any
    // other unknown one. The views in `seen` point at names owned by `listed`, which must not
    // change during the loop.
    std::set<std::string_view> seen;
    auto const listed = members(text, offset);
    for (auto const& member : listed)
        if (std::ranges::find(fields, member.name) != fields.end() &&
            !seen.insert(member.name).second)
            return failure(update_invalid);
    for (std::size_t i = 0; i < N; ++i) {
        auto found = value.find(std::string(fields[i]));
        if (found == value.end())
            return failure(update_invalid);
        values[i] = &*found;
    }
    return values;
}

// The offset of the value that a record's field took, where read_record found it.
std::size_t field_offset(Value const& record, std::string_view text, std::size_t offset,
                         std::string_view field, std::size_t position) {
    // Needs a record that read_record has accepted: an array then has an element at `position`,
    // and an object has `field` exactly once, so neither lookup is tested.
    auto const listed = members(text, offset);
    if (record.is_array())
        return listed[position].value_offset;
    auto found = std::ranges::find(listed, field, &Member::name);
    return found->value_offset;
}

Result<std::string> text_of(Value const* value) {
    if (!value->is_string())
        return failure(update_invalid);
    return value->get<std::string>();
}

// `offset` must be where `value` itself starts in `text`; otherwise repeated names would be looked
// for in a different object.
Result<Package> read_package(Value const& value, std::string_view text, std::size_t offset) {
    static constexpr std::array<std::string_view, 4> fields = {"url", "size", "sha256",
                                                               "signature"};
    auto values = TRY(read_record(value, text, offset, fields));
    // Only a whole number from 0 up fits; the reader keeps those unsigned.
    if (!values[1]->is_number_unsigned())
        return failure(update_invalid);
    return Package{.url = TRY(text_of(values[0])),
                   .size = values[1]->get<std::uint64_t>(),
                   .sha256 = TRY(text_of(values[2])),
                   .signature = TRY(text_of(values[3]))};
}

bool is_sha256_text(std::string_view text) {
    return text.size() == sha256_digits && std::ranges::all_of(text, [](char c) {
               return hex_digit_value(char32_t(c)).has_value();
           });
}

}  // namespace

Result<Release> parse_release(UpdateSource const& source,
                              std::optional<std::string_view> package_kind,
                              std::string_view manifest) {
    // Repeated names are let through here because unknown members may repeat; read_record refuses
    // repeats of the fields it reads.
    auto value = json::parse(manifest, {.duplicates = json::Duplicates::KeepLast});
    if (!value)
        return failure(update_invalid);
    // White space may come before the top-level value, while the scanner has to start on its
    // bracket.
    std::size_t const start = skip_space(manifest, 0);
    static constexpr std::array<std::string_view, 5> fields = {"version", "date", "notes",
                                                               "download_page", "packages"};
    auto values = TRY(read_record(*value, manifest, start, fields));
    // The package counts as missing until one of the wanted kind has been read below.
    Release release{.version = TRY(text_of(values[0])),
                    .date = TRY(text_of(values[1])),
                    .notes = TRY(text_of(values[2])),
                    .download_page = TRY(text_of(values[3])),
                    .packages = {},
                    .missing_for_this_system = true};
    // Packages are looked up by the name of their kind, so an array is not accepted here as it is
    // for the records.
    Value const& packages = *values[4];
    if (!packages.is_object())
        return failure(update_invalid);
    if (package_kind) {
        auto found = packages.find(std::string(*package_kind));
        if (found != packages.end()) {
            auto const packages_offset = field_offset(*value, manifest, start, "packages", 4);
            // The reader kept the last member of this name, so its value is the one read.
            auto const listed = members(manifest, packages_offset);
            // The 0 is always replaced, since the lookup above has shown that the name is present.
            std::size_t package_offset = 0;
            for (auto const& member : listed)
                if (member.name == *package_kind)
                    package_offset = member.value_offset;
            auto package = TRY(read_package(*found, manifest, package_offset));
            release.packages.emplace(std::string(*package_kind), std::move(package));
            release.missing_for_this_system = false;
        }
    }
    // Only the form matters here. The text itself is kept, because the signed package message is
    // built from it.
    if (!parse_release_version(release.version))
        return failure(update_invalid);
    if (release.download_page != download_page_address() ||
        release.notes.size() > max_notes_bytes || release.date.size() != date_bytes)
        return failure(update_invalid);
    // With no package there is no address, size, digest or signature to test, and the reading
    // still succeeds.
    if (release.missing_for_this_system)
        return release;
    // The map has exactly one entry here, and package_kind is set, because only the branch above
    // adds to it.
    auto const& package = release.packages.begin()->second;
    TRY(check_update_address(source.base, package.url));
    if (package.size < 1 || package.size > max_package_size || !is_sha256_text(package.sha256))
        return failure(update_invalid);
    // The signed message includes the version and kind, so a signature made for another release or
    // kind does not verify here, even if the package's own fields are the same.
    TRY(verify_update_signature(
        source.public_key,
        package_signature_message(release.version, *package_kind, package.url, package.size,
                                  package.sha256),
        package.signature));
    return release;
}

// Reads three runs of digits, with a dot required before the second and third, and then demands
// the end of the text.
Result<ReleaseVersion> parse_release_version(std::string_view version) {
    std::array<std::uint64_t, 3> numbers{};
    std::size_t offset = 0;
    for (std::size_t index = 0; index < numbers.size(); ++index) {
        if (index > 0) {
            if (offset >= version.size() || version[offset] != '.')
                return failure(update_invalid);
            ++offset;
        }
        std::size_t const start = offset;
        while (offset < version.size() && version[offset] >= '0' && version[offset] <= '9') {
            auto const digit = std::uint64_t(version[offset] - '0');
            // Tested before multiplying, so that the number cannot wrap. 1844674407370955161
            // followed by 5 is exactly the 64-bit maximum and passes; followed by 6 it is refused.
            if (numbers[index] > (UINT64_MAX - digit) / 10)
                return failure(update_invalid);
            numbers[index] = numbers[index] * 10 + digit;
            ++offset;
        }
        // A single 0 is allowed but 01 is not. An empty run, as in "1..2", leaves `offset` at
        // `start` and fails too.
        bool const leading_zero = offset - start > 1 && version[start] == '0';
        if (offset == start || leading_zero)
            return failure(update_invalid);
    }
    if (offset != version.size())
        return failure(update_invalid);
    return ReleaseVersion{numbers[0], numbers[1], numbers[2]};
}

Result<bool> is_newer_release(std::string_view version) {
    auto const release = TRY(parse_release_version(version));
    // The running version must itself have the three-number form, as MUST allows no failure.
    // Comparing numbers puts 1.10.0 above 1.9.5, which comparing text would not.
    return release > MUST(parse_release_version(running_version()));
}

std::string Release::to_json(std::optional<Release> const& release) {
    if (!release)
        return "null";
    std::string out = "{\"version\":";
    json::append_string(out, release->version);
    out += ",\"date\":";
    json::append_string(out, release->date);
    out += ",\"notes\":";
    json::append_string(out, release->notes);
    out += ",\"download_page\":";
    json::append_string(out, release->download_page);
    out += ",\"packages\":{";
    bool first = true;
    for (auto const& [kind, package] : release->packages) {
        if (!first)
            out += ',';
        first = false;
        json::append_string(out, kind);
        out += ":{\"url\":";
        json::append_string(out, package.url);
        out += ",\"size\":" + std::to_string(package.size) + ",\"sha256\":";
        json::append_string(out, package.sha256);
        out += ",\"signature\":";
        json::append_string(out, package.signature);
        out += '}';
    }
    // The brace at the front closes `packages`, and the one after true or false closes the
    // release, so a further member must go between them.
    out += "},\"missing_for_this_system\":";
    out += release->missing_for_this_system ? "true}" : "false}";
    return out;
}

std::string hex_digest(std::string_view bytes) {
    constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (char c : bytes) {
        // A plain char may be negative, and shifting it would give a negative index into `digits`.
        // The byte 0xA7 becomes "a7".
        auto const byte = static_cast<unsigned char>(c);
        out.push_back(digits[byte >> 4]);
        out.push_back(digits[byte & 0xf]);
    }
    return out;
}

bool sha256_matches(std::string_view manifest_sha256, std::string_view digest) {
    // The form is tested first, so a text that is not 64 hexadecimal digits never matches,
    // whatever `digest` holds.
    return is_sha256_text(manifest_sha256) && equals_ignoring_ascii_case(manifest_sha256, digest);
}

}  // namespace tamsel::updates
