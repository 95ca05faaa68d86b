/*
 * Builds the stored markup of a verse piece by piece, together with the list of its notes. Text
 * and line breaks go to the main string, or to a separate buffer while a note is open. Opening a
 * style or a marked word pushes one entry on a stack, and closing pops the last entry and writes
 * its end tag, so each opening call needs one closing call in reverse order. A finished note
 * leaves an empty element at its place in the main string and its body in the list.
 */
#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.h"
#include "engine/library/chapter_verse.h"
#include "engine/markup/stored_markup.h"

// The markup of one open Zefania verse or caption: escaped text, styles, marked words and
// notes, built as the reader meets its elements. Used only by the Zefania reader.
namespace tamsel::import::zefania {

// The value none marks an element that wrote no tag but still holds a place on the stack.
enum class Style { w, b, i, sc, red, none };

inline std::string_view closing_tag(Style style) {
    switch (style) {
        case Style::w:
            return "</w>";
        case Style::b:
            return "</b>";
        case Style::i:
            return "</i>";
        case Style::sc:
            return "</sc>";
        case Style::red:
            return "</red>";
        case Style::none:
            return "";
    }
    return "";
}

inline bool is_one_of(std::string_view name, std::initializer_list<std::string_view> names) {
    for (auto candidate : names) {
        if (name == candidate)
            return true;
    }
    return false;
}

inline bool is_blank(std::string_view text) {
    return trim(text).empty();
}

// The markup of one open verse or caption.
struct MarkupTarget {
    std::string markup;
    std::vector<VerseNote> notes;
    // Open entries, innermost last; popping one that is none adds nothing to the markup.
    std::vector<Style> styles;
    std::string note_text;
    std::string note_kind;
    std::uint32_t note_depth = 0;
    // When false, note_start and note_end do nothing, so the depth stays at 0 and the words of a
    // note join the markup itself.
    bool notes_allowed = true;

    void close_style() {
        if (styles.empty())
            return;
        markup += closing_tag(styles.back());
        styles.pop_back();
    }
    void close_all_styles() {
        while (!styles.empty())
            close_style();
    }
    void append_line_break() { (note_depth > 0 ? note_text : markup) += "<br/>"; }
    void text(std::string_view text) {
        (note_depth > 0 ? note_text : markup) += escape_markup(text);
    }

    void note_start(std::string kind) {
        if (!notes_allowed)
            return;
        // Only the outermost note sets the kind and empties the buffer; a nested note adds its
        // text to the one around it.
        if (note_depth == 0) {
            note_kind = std::move(kind);
            note_text.clear();
        }
        ++note_depth;
    }

    void note_end() {
        if (!notes_allowed)
            return;
        bool const outermost = note_depth <= 1;
        if (note_depth > 0)
            --note_depth;
        if (!outermost)
            return;
        // A note that is empty after trimming is dropped and uses up no marker.
        auto const body = trim(note_text);
        if (body.empty())
            return;
        // Markers count from 1 within this target: with two notes stored, the next gets "3".
        std::string const marker = std::to_string(notes.size() + 1);
        notes.push_back({marker, note_kind, std::string(body)});
        markup += "<note marker=\"" + escape_markup(marker) + "\" kind=\"" + note_kind + "\"/>";
    }

    void open_style(std::string_view fs, std::string_view css) {
        auto const css_lower = ascii_lowercase(css);
        auto push = [&](std::string_view tag, Style style) {
            markup += tag;
            styles.push_back(style);
        };
        // The colour in the CSS counts only when fs is empty, so fs "bold" with red CSS gives bold
        // alone.
        if (fs.empty() && (css_lower.find("ff0000") != std::string::npos ||
                           css_lower.find(":red") != std::string::npos ||
                           css_lower.find("(red") != std::string::npos))
            return push("<red>", Style::red);
        if (equals_ignoring_ascii_case(fs, "bold"))
            return push("<b>", Style::b);
        if (equals_ignoring_ascii_case(fs, "italic") ||
            equals_ignoring_ascii_case(fs, "emphasis") ||
            equals_ignoring_ascii_case(fs, "illuminated"))
            return push("<i>", Style::i);
        if (equals_ignoring_ascii_case(fs, "small-caps") ||
            equals_ignoring_ascii_case(fs, "divinename"))
            return push("<sc>", Style::sc);
        // An unknown style still pushes an entry; without it, the matching close_style would end
        // the style around it.
        styles.push_back(Style::none);
    }

    void strong_word(std::optional<std::string> const& str, std::string const& rmac,
                     std::uint64_t book_number) {
        std::vector<std::string> numbers;
        if (str) {
            // Prefixes come off first, "strong:" and then "#", so "strong:#g3056" is read as
            // "g3056" and kept as "G3056".
            for (auto token : split_words(*str)) {
                while (token.starts_with("strong:"))
                    token.remove_prefix(7);
                while (token.starts_with('#'))
                    token.remove_prefix(1);
                auto const all_digits = [](std::string_view text) {
                    if (text.empty())
                        return false;
                    for (char c : text) {
                        if (c < '0' || c > '9')
                            return false;
                    }
                    return true;
                };
                std::string number;
                if (token.size() >= 2 && is_one_of(token.substr(0, 1), {"G", "H", "g", "h"}) &&
                    all_digits(token.substr(1))) {
                    number = ascii_uppercase(token.substr(0, 1)) + std::string(token.substr(1));
                } else if (all_digits(token)) {
                    // A bare number takes its letter from the book: "430" becomes "H430" in book 1
                    // and "G430" in book 40. Outside 1 to 66 it is dropped.
                    if (book_number >= 1 && book_number <= 39)
                        number = "H" + std::string(token);
                    else if (book_number >= 40 && book_number <= 66)
                        number = "G" + std::string(token);
                }
                // Repeats are skipped and the order of first appearance is kept.
                if (!number.empty() && std::ranges::find(numbers, number) == numbers.end())
                    numbers.push_back(std::move(number));
            }
        }
        // With neither a usable number nor a morphology code no tag is written, but the entry
        // keeps closing calls balanced.
        if (numbers.empty() && rmac.empty()) {
            styles.push_back(Style::none);
            return;
        }
        markup += "<w";
        if (!numbers.empty()) {
            std::string joined;
            for (auto const& number : numbers)
                joined += (joined.empty() ? "" : " ") + number;
            markup += " strong=\"" + escape_markup(joined) + "\"";
        }
        if (!rmac.empty())
            markup += " morph=\"" + escape_markup(rmac) + "\"";
        markup += ">";
        styles.push_back(Style::w);
    }
};

}  // namespace tamsel::import::zefania
