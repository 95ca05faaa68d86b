#include "engine/import/usfm_import.h"

#include <array>
#include <unordered_map>

#include "base/integer.h"
#include "base/text.h"
#include "engine/import/pattern.h"
#include "engine/import/source_refs.h"
#include "engine/import/usfm_markup.h"
#include "engine/reference/books.h"

namespace tamsel::import {

namespace {

Pattern const& book_id_pattern() {
    static Pattern const pattern(R"(\\id\s+([A-Z0-9]{3}))");
    return pattern;
}
Pattern const& marker_pattern() {
    static Pattern const pattern(R"(\\(c|v)\s+([0-9]+[a-z]?(?:-[0-9]+[a-z]?)?)\s*)");
    return pattern;
}
Pattern const& heading_pattern() {
    static Pattern const pattern(R"((?m)^\\(?:s\d*|ms\d*|r|d)\s+([^\n]*))");
    return pattern;
}

// Lines that begin with these markers are headings, not verse text.
constexpr std::array<std::string_view, 8> heading_line_markers{"\\s",  "\\s1",  "\\s2", "\\s3",
                                                               "\\ms", "\\ms1", "\\r",  "\\d"};

bool is_heading_line(std::string_view line) {
    auto const words = split_words(line);
    if (words.empty())
        return false;
    for (auto marker : heading_line_markers) {
        if (words.front() == marker)
            return true;
    }
    return false;
}

// The text without Unicode white space at its end.
std::string_view trim_end(std::string_view text) {
    while (!text.empty()) {
        std::size_t start = text.size() - 1;
        while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
            --start;
        auto const character = decode_utf8(text, start);
        if (!character || !is_white_space(character->code_point))
            break;
        text.remove_suffix(text.size() - start);
    }
    return text;
}

struct VerseKey {
    std::uint32_t chapter;
    std::uint32_t verse;
    std::string_view part;
    bool operator==(VerseKey const&) const = default;
};
struct VerseKeyHash {
    std::size_t operator()(VerseKey const& key) const {
        return std::hash<std::string_view>()(key.part) ^ (std::size_t(key.chapter) << 20) ^
               key.verse;
    }
};

}  // namespace

std::vector<std::string_view> split_source_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t from = 0;
    while (from < text.size()) {
        auto const end = text.find('\n', from);
        auto line = text.substr(from, end == std::string_view::npos ? end : end - from);
        if (end != std::string_view::npos && line.ends_with('\r'))
            line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos)
            break;
        from = end + 1;
    }
    return lines;
}

Result<void> import_usfm(std::string_view text, ModuleContent& content) {
    auto const id = book_id_pattern().find(text);
    if (!id)
        return failure("Missing book identity");
    std::string const code(id->group(text, 1));

    auto const markers = marker_pattern().find_all(text);
    if (markers.empty())
        return {};

    std::string name = book_name(code);
    for (auto line : split_source_lines(text)) {
        if (line.starts_with("\\h ")) {
            name = std::string(trim(line.substr(3)));
            break;
        }
    }
    content.add_book(code, name);

    std::size_t const first_verse_of_file = content.verses.size();
    std::uint32_t chapter = 0;
    for (std::size_t index = 0; index < markers.size(); ++index) {
        auto const& marker = markers[index];
        auto const number = marker.group(text, 2);
        if (marker.group(text, 1) == "c") {
            chapter = TRY(parse_u32(number));
            continue;
        }
        if (chapter == 0)
            return failure("Verse precedes chapter");
        auto spec = TRY(parse_verse_spec(number));
        std::size_t const text_end =
            index + 1 < markers.size() ? markers[index + 1].begin() : text.size();
        std::string kept;
        for (auto line : split_source_lines(text.substr(marker.end(), text_end - marker.end()))) {
            if (is_heading_line(line))
                continue;
            kept.append(line);
            kept.push_back('\n');
        }
        auto converted = TRY(usfm_inline_to_markup(kept));
        ChapterVerse verse;
        verse.reference = VerseRef(code, chapter, spec.verse, std::move(spec.part));
        verse.end_verse = spec.end_verse;
        verse.markup = std::move(converted.markup);
        verse.notes = std::move(converted.notes);
        verse.paragraph = trim_end(text.substr(0, marker.begin())).ends_with("\\p");
        content.verses.push_back(std::move(verse));
    }

    auto const headings = heading_pattern().find_all(text);
    if (headings.empty())
        return {};
    // The first record of each verse of this book, over the whole content: a heading joins
    // the first matching record, which may come from an earlier file of a folder.
    std::unordered_map<VerseKey, std::size_t, VerseKeyHash> first_record;
    for (std::size_t index = 0; index < content.verses.size(); ++index) {
        auto const& reference = content.verses[index].reference;
        if (index < first_verse_of_file && reference.book != code)
            continue;
        if (reference.book != code)
            continue;
        first_record.try_emplace(VerseKey{reference.chapter, reference.verse, reference.part},
                                 index);
    }
    // Headings come in text order, so one walk over the markers serves them all.
    std::size_t next_marker = 0;
    chapter = 0;
    for (auto const& heading : headings) {
        while (next_marker < markers.size() && (markers[next_marker].group(text, 1) == "c" ||
                                                markers[next_marker].begin() < heading.begin())) {
            if (markers[next_marker].group(text, 1) == "c")
                chapter = TRY(parse_u32(markers[next_marker].group(text, 2)));
            ++next_marker;
        }
        if (next_marker == markers.size())
            continue;
        auto const spec = TRY(parse_verse_spec(markers[next_marker].group(text, 2)));
        auto const found = first_record.find(VerseKey{chapter, spec.verse, spec.part});
        if (found == first_record.end())
            continue;
        auto converted = TRY(usfm_inline_to_markup(heading.group(text, 1)));
        auto& record = content.verses[found->second];
        record.headings.push_back(std::move(converted.markup));
        for (auto& note : converted.notes)
            record.notes.push_back(std::move(note));
    }
    return {};
}

}  // namespace tamsel::import
