/*
 * Wraps PCRE2 so that the importers can search UTF-8 text without seeing its types. The
 * constructor compiles a pattern once, and both searches then run it with match data of their own,
 * so they leave the Pattern unchanged. Results are byte offsets into the subject, not copies of
 * its text.
 */
#include "engine/import/pattern.h"

// Must stand before the include: it makes the unsuffixed pcre2 names mean the 8-bit library.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace tamsel::import {

namespace {

// The header stores the code as void* to stay free of pcre2.h; the type comes back here.
pcre2_code* code_of(void* code) {
    return static_cast<pcre2_code*>(code);
}

struct FreeMatchData {
    void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};

}  // namespace

Pattern::Pattern(std::string_view source) {
    int error_code = 0;
    PCRE2_SIZE error_offset = 0;
    auto* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(source.data()), source.size(),
                               PCRE2_UTF | PCRE2_UCP, &error_code, &error_offset, nullptr);
    if (!code) {
        PCRE2_UCHAR message[256];
        pcre2_get_error_message(error_code, message, sizeof message);
        std::fprintf(stderr, "import pattern %.*s does not compile: %s\n",
                     static_cast<int>(source.size()), source.data(),
                     reinterpret_cast<char const*>(message));
        std::abort();
    }
    // Without the JIT (not every machine has it) the interpreter is used.
    pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
    m_code = code;
}

Pattern::~Pattern() {
    pcre2_code_free(code_of(m_code));
}

// The UTF check is skipped for speed, so the subject must be valid UTF-8 and the offset must lie
// on a character boundary. A matching error is reported as no match.
std::optional<Pattern::Match> Pattern::find(std::string_view subject, std::size_t offset) const {
    std::unique_ptr<pcre2_match_data, FreeMatchData> data(
        pcre2_match_data_create_from_pattern(code_of(m_code), nullptr));
    int const count = pcre2_match(code_of(m_code), reinterpret_cast<PCRE2_SPTR>(subject.data()),
                                  subject.size(), offset, PCRE2_NO_UTF_CHECK, data.get(), nullptr);
    if (count <= 0)
        return std::nullopt;
    // This counts the groups of the pattern plus the whole match, not just those that took part,
    // so a group number of the pattern is a valid index into groups.
    std::uint32_t const groups = pcre2_get_ovector_count(data.get());
    PCRE2_SIZE const* vector = pcre2_get_ovector_pointer(data.get());
    Match match;
    match.groups.resize(groups);
    for (std::uint32_t index = 0; index < groups; ++index) {
        if (vector[2 * index] == PCRE2_UNSET)
            continue;
        match.groups[index] = {vector[2 * index], vector[2 * index + 1]};
    }
    return match;
}

std::vector<Pattern::Match> Pattern::find_all(std::string_view subject) const {
    std::vector<Match> matches;
    std::unique_ptr<pcre2_match_data, FreeMatchData> data(
        pcre2_match_data_create_from_pattern(code_of(m_code), nullptr));
    std::size_t offset = 0;
    // The end itself is a valid start, because an empty match can lie there. With an empty pattern
    // and the two-byte subject "é", matches are found at 0 and 2; the next offset, 3, ends the
    // loop.
    while (offset <= subject.size()) {
        int const count =
            pcre2_match(code_of(m_code), reinterpret_cast<PCRE2_SPTR>(subject.data()),
                        subject.size(), offset, PCRE2_NO_UTF_CHECK, data.get(), nullptr);
        if (count <= 0)
            break;
        std::uint32_t const groups = pcre2_get_ovector_count(data.get());
        PCRE2_SIZE const* vector = pcre2_get_ovector_pointer(data.get());
        Match match;
        match.groups.resize(groups);
        for (std::uint32_t index = 0; index < groups; ++index) {
            if (vector[2 * index] != PCRE2_UNSET)
                match.groups[index] = {vector[2 * index], vector[2 * index + 1]};
        }
        // Read before the match is moved into the result below.
        offset = match.end();
        if (match.end() == match.begin()) {
            // Step over one whole character so an empty match cannot repeat.
            ++offset;
            while (offset < subject.size() &&
                   (static_cast<unsigned char>(subject[offset]) & 0xC0) == 0x80)
                ++offset;
        }
        matches.push_back(std::move(match));
    }
    return matches;
}

}  // namespace tamsel::import
