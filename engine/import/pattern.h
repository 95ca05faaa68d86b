#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace tamsel::import {

// A compiled regular expression of the importers: PCRE2 in UTF mode with Unicode
// properties, so \s is Unicode white space and \d any decimal digit. Subjects must be valid
// UTF-8 (the importers check every source text before they match it). Patterns are built
// once and shared read-only; one that fails to compile is a programming error and ends the
// program.
class Pattern {
  public:
    explicit Pattern(std::string_view source);
    ~Pattern();
    Pattern(Pattern const&) = delete;
    Pattern& operator=(Pattern const&) = delete;

    // One match: the whole match and its groups as byte ranges of the subject; a group that
    // took no part is npos.
    struct Match {
        struct Span {
            std::size_t begin = std::string_view::npos;
            std::size_t end = std::string_view::npos;
            bool matched() const { return begin != std::string_view::npos; }
        };
        std::vector<Span> groups;  // groups[0] is the whole match

        std::size_t begin() const { return groups[0].begin; }
        std::size_t end() const { return groups[0].end; }
        std::string_view group(std::string_view subject, std::size_t index) const {
            auto const& span = groups[index];
            return span.matched() ? subject.substr(span.begin, span.end - span.begin)
                                  : std::string_view{};
        }
    };

    // The first match at or after `offset`, or nothing.
    std::optional<Match> find(std::string_view subject, std::size_t offset = 0) const;
    // Every match, left to right, without overlap; an empty match moves on by one character.
    std::vector<Match> find_all(std::string_view subject) const;

  private:
    void* m_code = nullptr;  // pcre2_code_8
};

}  // namespace tamsel::import
