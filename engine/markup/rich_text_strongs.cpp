#define PCRE2_CODE_UNIT_WIDTH 8
#include "engine/markup/rich_text_strongs.h"

#include <pcre2.h>

#include <memory>

#include "base/result.h"
#include "base/text.h"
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

}  // namespace

bool is_strong_list(std::string_view text) {
    auto const* pattern = strong_list_pattern();
    std::unique_ptr<pcre2_match_data, MatchDataDeleter> match(
        pcre2_match_data_create_from_pattern(pattern, nullptr));
    return pcre2_match(pattern, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0, 0,
                       match.get(), nullptr) >= 0;
}

void StrongListAttacher::add_list(Target& target, std::string_view attribute) {
    // Each list after a word wraps it once more; past the depth that stored markup allows
    // (less the four formatting elements that may stand around it) further lists are dropped.
    if (target.depth + 4 >= markup_depth_limit)
        return;
    target.start_tags += "<w strong=\"";
    target.start_tags += attribute;
    target.start_tags += "\">";
    ++target.depth;
}

void StrongListAttacher::attach(std::string& markup, std::string_view strongs) {
    auto const attribute = escape_markup(strongs);
    // The markup is well-formed and its text holds "<" and ">" only as references, so going
    // back over tags and text runs visits the text nodes in reverse document order, exactly
    // as an XML reader would deliver them. Only what was appended since the last list needs
    // a look: what came before it holds no word for a list, apart from the target's word.
    // The end of that word counts as a node boundary, since its end tags are still to come.
    std::size_t const floor = m_searched_to;
    bool in_sup = false;
    std::size_t end = markup.size();
    std::optional<std::size_t> found_start;
    while (end > floor) {
        if (markup[end - 1] == '>') {
            auto const tag_start = markup.rfind('<', end - 1);
            std::string_view const tag(markup.data() + tag_start, end - tag_start);
            if (tag == "</sup>")
                in_sup = true;
            else if (tag == "<sup>")
                in_sup = false;
            end = tag_start;
            continue;
        }
        auto start = end;
        while (start > floor && markup[start - 1] != '>')
            --start;
        if (!in_sup && !is_blank(std::string_view(markup).substr(start, end - start))) {
            found_start = start;
            break;
        }
        end = start;
    }

    if (!found_start) {
        if (m_target) {
            add_list(*m_target, attribute);
        } else {
            markup += "<w strong=\"";
            markup += attribute;
            markup += "\"/>";
        }
        m_searched_to = markup.size();
        return;
    }

    auto start = *found_start;
    if (m_target) {
        // The new word lies after the old one, so it moves by what the old one receives.
        auto const before = markup.size();
        finish(markup);
        start += markup.size() - before;
        end += markup.size() - before;
    }
    auto const split = last_word(std::string_view(markup).substr(start, end - start));
    Target target;
    target.word_start = start + split.start;
    target.word_end = start + split.end;
    add_list(target, attribute);
    m_target = std::move(target);
    m_searched_to = markup.size();
}

void StrongListAttacher::finish(std::string& markup) {
    if (!m_target)
        return;
    std::string end_tags;
    for (std::size_t level = 0; level < m_target->depth; ++level)
        end_tags += "</w>";
    markup.insert(m_target->word_end, end_tags);
    markup.insert(m_target->word_start, m_target->start_tags);
    m_searched_to += end_tags.size() + m_target->start_tags.size();
    m_target.reset();
}

}  // namespace tamsel
