#include "engine/import/usfm_import.h"

#include <algorithm>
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

// "GEN 3:1", where a message says which verse it concerns.
std::string place_of(std::string_view code, std::uint32_t chapter, std::string_view number) {
    return std::string(code) + " " + std::to_string(chapter) + ":" + std::string(number);
}

// The error with its place as the first cause; the message itself stays as it was.
Error at_place(Error error, std::string place) {
    auto causes = error.causes();
    causes.insert(causes.begin(), std::move(place));
    return Error(error.message(), std::move(causes));
}

// The text of one heading as a byte range of the source. It ends with its line, unless a
// footnote or marked word opened in it is closed only on a later line: USFM markers run on
// across line ends, so the heading then takes the following lines up to the closing marker
// (and never past the next chapter or verse marker).
struct HeadingText {
    std::size_t begin;
    std::size_t end;
    // The lines after the heading's own line that it took, to be left out of verse text when
    // the heading line itself is.
    std::size_t continued_from;
    bool removed_from_verses;
};

// A heading's note runs on for a line or two; one still open after this many further lines
// is taken as left open (and each added line costs a scan of the heading so far).
constexpr int max_heading_run_on_lines = 16;

std::vector<HeadingText> heading_texts(std::string_view text,
                                       std::vector<Pattern::Match> const& headings,
                                       std::vector<Pattern::Match> const& markers) {
    std::vector<HeadingText> out;
    out.reserve(headings.size());
    for (auto const& heading : headings) {
        HeadingText span{heading.groups[1].begin, heading.groups[1].end, heading.groups[1].end,
                         false};
        span.removed_from_verses =
            is_heading_line(text.substr(heading.begin(), span.end - heading.begin()));
        for (int added = 0; added < max_heading_run_on_lines && span.end < text.size() &&
                            leaves_marker_open(text.substr(span.begin, span.end - span.begin));
             ++added) {
            std::size_t const next_line = span.end + 1;
            auto line_end = text.find('\n', next_line);
            if (line_end == std::string_view::npos)
                line_end = text.size();
            auto const next_marker = std::ranges::lower_bound(
                markers, next_line, {}, [](Pattern::Match const& m) { return m.begin(); });
            if (next_marker != markers.end() && next_marker->begin() < line_end) {
                span.end = next_marker->begin();
                break;
            }
            span.end = line_end;
        }
        if (span.continued_from < span.end)
            ++span.continued_from;  // past the line feed
        out.push_back(span);
    }
    return out;
}

// The byte ranges of the run-on lines of headings whose lines leave the verse text: those
// lines leave it with them. Few headings run on, so a line is checked against few ranges.
std::vector<std::pair<std::size_t, std::size_t>> run_on_lines(
    std::vector<HeadingText> const& headings) {
    std::vector<std::pair<std::size_t, std::size_t>> ranges;
    for (auto const& heading : headings) {
        if (heading.removed_from_verses && heading.continued_from < heading.end)
            ranges.emplace_back(heading.continued_from, heading.end);
    }
    return ranges;
}

bool is_run_on_line(std::vector<std::pair<std::size_t, std::size_t>> const& ranges,
                    std::size_t offset) {
    return std::ranges::any_of(
        ranges, [&](auto const& range) { return offset >= range.first && offset < range.second; });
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

namespace {

// One book's source with its identity and its chapter and verse markers, as every phase of
// the import reads it.
struct BookSource {
    std::string_view text;
    std::string code;
    std::vector<Pattern::Match> markers;
};

// The book's running header names it; the book list's name serves where there is none.
std::string book_title(BookSource const& book) {
    for (auto line : split_source_lines(book.text)) {
        if (line.starts_with("\\h "))
            return std::string(trim(line.substr(3)));
    }
    return book_name(book.code);
}

Error verse_before_chapter(BookSource const& book, std::size_t index, std::string_view number) {
    // Both cases keep the one message; the cause says which it is, since a book that starts
    // with \c 0 does have a chapter marker before its verses.
    bool const chapter_zero = index > 0;
    return Error(
        "Verse precedes chapter",
        {chapter_zero
             ? book.code + " " + std::string(number) + " follows \\c 0; chapters begin at 1"
             : book.code + " " + std::string(number) + " comes before the first \\c"});
}

// The verse at marker `index`: its text up to the next marker, less heading lines and the
// lines their headings run on over.
Result<ChapterVerse> read_verse(BookSource const& book, std::size_t index, std::uint32_t chapter,
                                std::vector<std::pair<std::size_t, std::size_t>> const& run_on) {
    auto const& text = book.text;
    auto const& marker = book.markers[index];
    auto const number = marker.group(text, 2);
    auto spec = TRY(parse_verse_spec(number));
    std::size_t const text_end =
        index + 1 < book.markers.size() ? book.markers[index + 1].begin() : text.size();
    std::string kept;
    for (auto line : split_source_lines(text.substr(marker.end(), text_end - marker.end()))) {
        if (is_heading_line(line) ||
            is_run_on_line(run_on, static_cast<std::size_t>(line.data() - text.data())))
            continue;
        kept.append(line);
        kept.push_back('\n');
    }
    auto converted = usfm_inline_to_markup(kept);
    if (!converted)
        return failure(
            at_place(std::move(converted).error(), place_of(book.code, chapter, number)));
    ChapterVerse verse;
    verse.reference = VerseRef(book.code, chapter, spec.verse, std::move(spec.part));
    verse.end_verse = spec.end_verse;
    verse.markup = std::move(converted->markup);
    verse.notes = std::move(converted->notes);
    verse.paragraph = trim_end(text.substr(0, marker.begin())).ends_with("\\p");
    return verse;
}

Result<void> append_verses(BookSource const& book,
                           std::vector<std::pair<std::size_t, std::size_t>> const& run_on,
                           ModuleContent& content) {
    std::uint32_t chapter = 0;
    for (std::size_t index = 0; index < book.markers.size(); ++index) {
        auto const& marker = book.markers[index];
        if (marker.group(book.text, 1) == "c") {
            chapter = TRY(parse_u32(marker.group(book.text, 2)));
            continue;
        }
        if (chapter == 0)
            return failure(verse_before_chapter(book, index, marker.group(book.text, 2)));
        content.verses.push_back(TRY(read_verse(book, index, chapter, run_on)));
    }
    return {};
}

using FirstRecords = std::unordered_map<VerseKey, std::size_t, VerseKeyHash>;

// The first record of each verse of this book, over the whole content: a heading joins the
// first matching record, which may come from an earlier file of a folder.
FirstRecords first_records(ModuleContent const& content, std::string const& code) {
    FirstRecords first_record;
    for (std::size_t index = 0; index < content.verses.size(); ++index) {
        auto const& reference = content.verses[index].reference;
        if (reference.book != code)
            continue;
        first_record.try_emplace(VerseKey{reference.chapter, reference.verse, reference.part},
                                 index);
    }
    return first_record;
}

Result<void> attach_headings(BookSource const& book, std::vector<Pattern::Match> const& headings,
                             std::vector<HeadingText> const& heading_spans,
                             ModuleContent& content) {
    auto const& text = book.text;
    auto const& markers = book.markers;
    auto const first_record = first_records(content, book.code);
    // Headings come in text order, so one walk over the markers serves them all.
    std::size_t next_marker = 0;
    std::uint32_t chapter = 0;
    for (std::size_t heading_index = 0; heading_index < headings.size(); ++heading_index) {
        auto const& heading = headings[heading_index];
        while (next_marker < markers.size() && (markers[next_marker].group(text, 1) == "c" ||
                                                markers[next_marker].begin() < heading.begin())) {
            if (markers[next_marker].group(text, 1) == "c")
                chapter = TRY(parse_u32(markers[next_marker].group(text, 2)));
            ++next_marker;
        }
        if (next_marker == markers.size())
            continue;
        auto const number = markers[next_marker].group(text, 2);
        auto const spec = TRY(parse_verse_spec(number));
        auto const found = first_record.find(VerseKey{chapter, spec.verse, spec.part});
        if (found == first_record.end())
            continue;
        auto const& span = heading_spans[heading_index];
        auto converted = usfm_inline_to_markup(text.substr(span.begin, span.end - span.begin));
        if (!converted)
            return failure(at_place(std::move(converted).error(),
                                    "the heading before " + place_of(book.code, chapter, number)));
        auto& record = content.verses[found->second];
        record.headings.push_back(std::move(converted->markup));
        for (auto& note : converted->notes)
            record.notes.push_back(std::move(note));
    }
    return {};
}

}  // namespace

Result<void> import_usfm(std::string_view text, ModuleContent& content) {
    auto const id = book_id_pattern().find(text);
    if (!id)
        return failure("Missing book identity");
    BookSource const book{text, std::string(id->group(text, 1)), marker_pattern().find_all(text)};
    if (book.markers.empty())
        return {};
    content.add_book(book.code, book_title(book));

    auto const headings = heading_pattern().find_all(text);
    auto const heading_spans = heading_texts(text, headings, book.markers);
    TRY(append_verses(book, run_on_lines(heading_spans), content));
    if (headings.empty())
        return {};
    return attach_headings(book, headings, heading_spans, content);
}

}  // namespace tamsel::import
