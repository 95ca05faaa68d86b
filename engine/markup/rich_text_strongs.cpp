#define PCRE2_CODE_UNIT_WIDTH 8
#include "engine/markup/rich_text_strongs.h"

#include <pcre2.h>

#include <memory>

#include "engine/foundation/result.h"
#include "engine/foundation/text.h"
#include "engine/markup/stored_markup.h"

namespace tamsel {

namespace {

constexpr std::string_view strong_list_source = "^[HG][0-9]+(?: +[HG][0-9]+)*$";

pcre2_code const* strong_list_pattern() {
    static pcre2_code const* const pattern = [] {
        int error_code = 0;
        PCRE2_SIZE error_offset = 0;
        // End-only dollar: a final line feed is not part of a list.
        auto* compiled = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(strong_list_source.data()),
                                       strong_list_source.size(), PCRE2_DOLLAR_ENDONLY, &error_code,
                                       &error_offset, nullptr);
        if (compiled == nullptr)
            must_fail("pcre2_compile", "the Strong's list pattern does not compile", __FILE__,
                      __LINE__);
        return compiled;
    }();
    return pattern;
}

struct MatchDataDeleter {
    void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};

bool is_blank(std::string_view text) {
    std::size_t offset = 0;
    while (offset < text.size()) {
        auto const decoded = decode_utf8(text, offset);
        if (!decoded || !is_white_space(decoded->code_point))
            return false;
        offset += decoded->length;
    }
    return true;
}

// Where a text run splits around its last word: [0, word_start) is the text before it,
// [word_start, word_end) the word and the rest the trailing white space.
struct WordSplit {
    std::size_t word_start = 0;
    std::size_t word_end = 0;
};

WordSplit split_last_word(std::string_view run) {
    WordSplit split;
    std::size_t offset = 0;
    bool in_word = false;
    while (offset < run.size()) {
        auto const decoded = decode_utf8(run, offset);
        std::size_t const length = decoded ? decoded->length : 1;
        bool const space = decoded && is_white_space(decoded->code_point);
        if (!space) {
            if (!in_word)
                split.word_start = offset;
            split.word_end = offset + length;
        }
        in_word = !space;
        offset += length;
    }
    return split;
}

}  // namespace

bool is_strong_list(std::string_view text) {
    auto const* pattern = strong_list_pattern();
    std::unique_ptr<pcre2_match_data, MatchDataDeleter> match(
        pcre2_match_data_create_from_pattern(pattern, nullptr));
    return pcre2_match(pattern, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0, 0,
                       match.get(), nullptr) >= 0;
}

void attach_strong_list(std::string& markup, std::string_view strongs) {
    auto const attribute = escape_markup(strongs);
    // The markup is well-formed and its text holds "<" and ">" only as references, so going
    // back over tags and text runs visits the text nodes in reverse document order, exactly
    // as an XML reader would deliver them.
    bool in_sup = false;
    std::size_t end = markup.size();
    while (end > 0) {
        if (markup[end - 1] == '>') {
            auto const tag_start = markup.rfind('<', end - 1);
            if (tag_start == std::string::npos)
                break;
            std::string_view const tag(markup.data() + tag_start, end - tag_start);
            if (tag == "</sup>")
                in_sup = true;
            else if (tag == "<sup>")
                in_sup = false;
            end = tag_start;
            continue;
        }
        auto const previous_tag = markup.rfind('>', end - 1);
        std::size_t const start = previous_tag == std::string::npos ? 0 : previous_tag + 1;
        std::string_view const run(markup.data() + start, end - start);
        if (!in_sup && !is_blank(run)) {
            auto const split = split_last_word(run);
            std::string replacement(run.substr(0, split.word_start));
            replacement += "<w strong=\"";
            replacement += attribute;
            replacement += "\">";
            replacement += run.substr(split.word_start, split.word_end - split.word_start);
            replacement += "</w>";
            replacement += run.substr(split.word_end);
            markup.replace(start, end - start, replacement);
            return;
        }
        end = start;
    }
    markup += "<w strong=\"";
    markup += attribute;
    markup += "\"/>";
}

}  // namespace tamsel
