/*
 * Finds a bundled numbering text by its code, mends it, parses it and keeps the resulting scheme
 * for later calls. `load_builtin_scheme` holds one flag and one pointer per text, at the same
 * index as the text, while `read_builtin_text` parses afresh each time.
 */
#include "engine/versification/builtin_schemes.h"

#include <array>
#include <mutex>
#include <string>

#include "engine/versification/numbering_text.h"

namespace tamsel {

namespace {

// The shipped Vulgate text has this line with its range reversed; every scheme is read
// with it put right, and the shipped text itself stays as published.
constexpr std::string_view reversed_vulgate_line = "DAG 3:52-23 = S3Y 1:30-31";
constexpr std::string_view mended_vulgate_line = "DAG 3:52-53 = S3Y 1:30-31";

constexpr std::size_t builtin_count = 6;

std::string mend_known_faults(std::string_view shipped) {
    std::string text(shipped);
    for (auto at = text.find(reversed_vulgate_line); at != std::string::npos;
         at = text.find(reversed_vulgate_line, at + mended_vulgate_line.size()))
        text.replace(at, reversed_vulgate_line.size(), mended_vulgate_line);
    return text;
}

SharedVersification build(BuiltinText const& builtin) {
    auto scheme = read_builtin_text(builtin);
    if (!scheme)
        must_fail("load_builtin_scheme", "validated bundled numbering table", __FILE__, __LINE__);
    return std::make_shared<Versification const>(std::move(*scheme));
}

}  // namespace

Result<Versification> read_builtin_text(BuiltinText const& builtin) {
    return parse_numbering_file(std::string(builtin.code), mend_known_faults(builtin.text));
}

SharedVersification load_builtin_scheme(std::string_view code) {
    static std::array<std::once_flag, builtin_count> built;
    static std::array<SharedVersification, builtin_count> schemes;

    auto texts = builtin_texts();
    // The second bound keeps the index inside the two arrays, whatever the length of the list of
    // texts.
    for (std::size_t index = 0; index < texts.size() && index < builtin_count; ++index) {
        if (texts[index].code != code)
            continue;
        // Threads asking for the same code wait here until its slot is filled, so the read that
        // follows needs no lock. Each code has its own flag, so building one does not hold up
        // another.
        std::call_once(built[index], [&] { schemes[index] = build(texts[index]); });
        return schemes[index];
    }
    return nullptr;
}

}  // namespace tamsel
