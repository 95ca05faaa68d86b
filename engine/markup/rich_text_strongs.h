#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tamsel {

// True when `text` is a list of Strong's numbers as rich text writes them in superscript:
// "G" or "H" and ASCII digits, separated by plain spaces only ("H7225", "G1 H2"). The
// pattern is compiled once per process and shared by all threads.
bool is_strong_list(std::string_view text);

// Puts Strong's lists on the word before them while the rich-text reader writes its output.
// For each list, the last word of the last text in the output that is not only white space
// and not inside a `sup` element is wrapped in a `w` element whose `strong` attribute is the
// list (inside any `b`, `i`, `sc` or `red` element around the word); without such a word an
// empty `w` element is appended.
//
// Several lists on one word nest, the first outermost. The `w` elements around the latest
// word are written when a later word receives a list, or by `finish`, so that a run of lists
// costs no more than the output it looks back over: every part of the output is searched
// and moved once.
class StrongListAttacher {
  public:
    // `strongs` is plain text. `markup` is the output so far: well-formed content whose text
    // and attribute values hold no raw "<" or ">", changed between calls only by appending
    // whole elements and text.
    void attach(std::string& markup, std::string_view strongs);

    // Writes the `w` elements held back; call once, when the output is complete.
    void finish(std::string& markup);

  private:
    // The word that the latest lists went to, with the start tags waiting to go round it.
    struct Target {
        std::size_t word_start = 0;
        std::size_t word_end = 0;
        std::string start_tags;
        std::size_t depth = 0;
    };

    void add_list(Target& target, std::string_view attribute);

    std::optional<Target> m_target;
    // Nothing before this offset can receive a list, except the target's word.
    std::size_t m_searched_to = 0;
};

}  // namespace tamsel
