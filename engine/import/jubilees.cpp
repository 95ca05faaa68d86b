// The book of Jubilees from an e-Sword topics file: sections with roman chapter numerals and
// verse ranges in their headings, inline verse numbers, and footnotes listed at their end.
#include <unicode/uchar.h>

#include <map>
#include <set>

#include "base/integer.h"
#include "base/text.h"
#include "engine/import/esword_readings.h"
#include "engine/import/pattern.h"
#include "engine/import/rich_source.h"
#include "engine/import/zefania_import.h"
#include "engine/markup/markup_to_text.h"
#include "engine/markup/stored_markup.h"

namespace tamsel::import {

namespace {

// Stands in as the note's body when no footnote list gives one for its number, so the reference in
// the verse still has a note behind it.
constexpr std::string_view missing_body = "[Source footnote text is missing]";
// Reported in two cases: an empty topic list, and topics that yield no verse.
constexpr char const* no_ranges_text = "No chapter/verse ranges identified in Jubilees topics";
// Sections before this topic number are the book's front matter.
constexpr std::uint32_t first_section_topic = 12;
// store_bible refuses the result unless exactly this many distinct chapter numbers were read.
constexpr std::size_t chapter_count = 50;

// The two field patterns run on a topic's raw rich text. The others run on the plain text made
// from it, after the fields have become [[fn:N]] and [[fr:N]] markers.
struct Patterns {
    Pattern field_reference{R"re("(fn|fr)_(\d+)")re"};
    // Passes over rich-text control words and whitespace up to the period, so a period that
    // formatting separates from its field, as in "\super0 . And", is still found.
    Pattern period_after_field{R"re(^(?:\\[a-z]+-?[0-9]* ?|\s)*\.\s*)re"};
    Pattern footnote_marker{R"re(\[\[(fn|fr):(\d+)\]\])re"};
    // The groups are the chapter numeral, the first verse and the last verse: "(ii. 1-16" gives
    // "ii", "1" and "16". The verse groups admit the letter i because it can be printed for the
    // digit 1. The dash is a hyphen or an en dash, the latter written as its UTF-8 bytes.
    Pattern section_heading{"(?i)\\(([ivxlc]+)\\.\\s*([0-9i]+)[\xE2\x80\x93-]([0-9i]+)"};
    Pattern page_reference{R"re(\bp\.\s+\d+\s*)re"};
    // "V1", with a digit in place of the last letter, needs its own alternative because the letter
    // class would stop before the digit.
    Pattern chapter_numeral{R"re((?:[IVXLC]+|V1)\.\s*)re"};
    // Whitespace must follow the number, so the digits inside a marker such as [[fn:12]] are not
    // taken for a verse. Group 2 is empty when no punctuation is printed, and find_verse_markers
    // then judges by the text that follows.
    Pattern verse_number{R"re(\b(\d+)\s*([.,:]?)\s+)re"};
};

Patterns const& patterns() {
    // Constructed on the first call and shared from then on, so the patterns are not built again
    // for another topic or verse.
    static Patterns const shared;
    return shared;
}

// Footnotes whose reference stands where a verse number was lost in print.
std::optional<std::uint32_t> verse_before_footnote(std::string_view number) {
    // The result is the verse number to put back, so footnote 147 gives 6. append_field_marker
    // uses it only when a period follows the field.
    if (number == "147")
        return 6;
    if (number == "405" || number == "497")
        return 3;
    if (number == "507")
        return 2;
    return std::nullopt;
}

std::string note_reference(std::string_view number) {
    // The marker carries the same number as the note stored beside it in the verse, which is what
    // links the two.
    return "<note marker=\"" + escape_markup(number) + "\" kind=\"footnote\"/>";
}

// The end of the `{\field ...}` group that opens at `start`: past its closing brace, or the end
// of the notes when the group is left open.
std::size_t field_group_end(std::string_view notes, std::size_t start) {
    std::size_t end = start;
    int depth = 0;
    while (end < notes.size()) {
        char const c = notes[end];
        if (c == '\\') {
            // A backslash is skipped together with the next character, so the escaped braces \{
            // and \} leave the depth alone. A backslash at the very end takes `end` one past the
            // size, which the final min corrects.
            end += 2;
            continue;
        }
        if (c == '{')
            ++depth;
        else if (c == '}' && --depth == 0) {
            ++end;
            break;
        }
        ++end;
    }
    return std::min(end, notes.size());
}

// Writes one field group as its `[[fn:N]]`/`[[fr:N]]` marker, or as it stands when it names no
// footnote; returns where the walk of the notes goes on.
std::size_t append_field_marker(std::string& out, std::string_view notes, std::size_t start,
                                std::size_t end) {
    auto const group = notes.substr(start, end - start);
    auto const reference = patterns().field_reference.find(group);
    if (!reference) {
        out += group;
        return end;
    }
    auto const kind = reference->group(group, 1);
    auto const number = reference->group(group, 2);
    if (kind == "fn") {
        // Only an fn field can restore a verse number. Footnote 147 followed by ". And" becomes
        // "6. [[fn:147]] And", which the verse_number pattern later reads as verse 6. Without the
        // period, the plain marker below is written instead.
        if (auto verse = verse_before_footnote(number)) {
            auto const rest = notes.substr(end);
            if (auto period = patterns().period_after_field.find(rest)) {
                out += std::to_string(*verse) + ". [[fn:" + std::string(number) + "]] ";
                // The match is measured from the end of the field, hence the sum. Going on after
                // the period keeps it from being written a second time.
                return end + period->end();
            }
        }
    }
    out += "[[" + std::string(kind) + ":" + std::string(number) + "]]";
    return end;
}

// Turns the topic's second string into plain text. The markers must go in before the conversion,
// while the field groups can still be recognised; later steps search the converted text for them.
Result<std::string> mark_topic_footnotes(std::pair<std::string, std::string> const& topic) {
    std::string_view const notes = topic.second;
    std::string out;
    std::size_t at = 0;
    while (true) {
        auto const start = notes.find("{\\field", at);
        if (start == std::string_view::npos)
            break;
        out += notes.substr(at, start - at);
        // The walk resumes after the whole outer group, so a field nested inside another gets no
        // marker of its own.
        at = append_field_marker(out, notes, start, field_group_end(notes, start));
    }
    out += notes.substr(at);
    return markup_to_text(rich_source_to_markup(out).markup);
}

// Reads from the right and subtracts a value that is smaller than its right-hand neighbour: for
// XLIV the total runs 5, 4, 54, 44. Only capitals have a value, so the caller upper-cases the
// numeral first; other characters count as 0.
std::uint32_t roman_value(std::string_view numeral) {
    auto value_of = [](char c) -> std::uint32_t {
        switch (c) {
            case 'C':
                return 100;
            case 'I':
                return 1;
            case 'L':
                return 50;
            case 'V':
                return 5;
            case 'X':
                return 10;
            default:
                return 0;
        }
    };
    std::uint32_t total = 0;
    std::uint32_t right = 0;
    for (auto index = numeral.size(); index-- > 0;) {
        auto const value = value_of(numeral[index]);
        if (value < right)
            total -= value;
        else
            total += value;
        right = value;
    }
    return total;
}

// The letter i is read as the digit 1, so "i3" gives 13. A failed parse is passed up and ends the
// import.
Result<std::uint32_t> read_range_number(std::string_view text) {
    std::string digits(text);
    for (auto& c : digits) {
        if (c == 'i' || c == 'I')
            c = '1';
    }
    return parse_u32(digits);
}

// After a number without punctuation, verse text begins with a capital or an opening quote.
bool starts_verse_text(std::string_view rest) {
    if (rest.empty())
        return false;
    auto const character = decode_utf8(rest, 0);
    if (!character)
        return false;
    char32_t const c = character->code_point;
    // This accepts "12 And" as a verse start but not "12 cubits", where the number belongs to the
    // sentence.
    return c == U'"' || c == U'[' || c == U'\u201C' || u_isupper(static_cast<UChar32>(c));
}

// Both positions are byte offsets into Section::text: `start` is where the number or numeral
// begins, `end` is past it and its trailing space. A verse's text runs from its own `end` to the
// `start` of the next marker.
struct Marker {
    std::size_t start;
    std::uint32_t verse;
    std::size_t end;
};

// The footnote bodies listed after "Footnotes" in every topic, by number.
struct FootnoteBodies {
    // The key is the number as printed, not its value. Topics share one map, so a number listed
    // twice keeps the body read last.
    std::map<std::string, std::string> by_number;

    // A missing body does not stop the import: the placeholder is returned, with a warning if
    // `warn_missing` is set. `content` is used only for that warning.
    std::string body_of(ModuleContent& content, std::string_view number, std::string const& title,
                        bool warn_missing) const {
        auto const found = by_number.find(std::string(number));
        if (found != by_number.end())
            return found->second;
        if (warn_missing)
            warn(content, "Source note warning: footnote " + std::string(number) +
                              " has no body in the supplied topics file (" + title + ")");
        return std::string(missing_body);
    }
};

FootnoteBodies collect_footnote_bodies(std::vector<std::string> const& texts) {
    FootnoteBodies bodies;
    for (auto const& text : texts) {
        auto const list = text.find("Footnotes");
        if (list == std::string::npos)
            continue;
        // Nine is the length of the word "Footnotes". The match offsets below count from this
        // point, not from the start of the topic.
        std::string_view const part = std::string_view(text).substr(list + 9);
        std::vector<Pattern::Match> starts;
        for (auto& match : patterns().footnote_marker.find_all(part)) {
            // Only fr markers open a body. An fn marker inside the list stays part of the body it
            // stands in.
            if (match.group(part, 1) == "fr")
                starts.push_back(std::move(match));
        }
        for (std::size_t index = 0; index < starts.size(); ++index) {
            // A body ends where the next fr marker begins, and the last one runs to the end of the
            // topic: "[[fr:1]] a [[fr:2]] b" gives "a" for 1 and "b" for 2.
            auto const end = index + 1 < starts.size() ? starts[index + 1].begin() : part.size();
            bodies.by_number[std::string(starts[index].group(part, 2))] =
                std::string(trim(part.substr(starts[index].end(), end - starts[index].end())));
        }
    }
    return bodies;
}

// One section topic after its heading is read: the chapter and verse range the heading prints,
// and the scripture text between the heading and the footnote list.
struct Section {
    // `title` and `last_verse_text` refer to strings held by the caller, so the topics and their
    // converted texts must outlive the section and stay unchanged.
    std::string const& title;
    std::uint32_t chapter;
    std::uint32_t first_verse;
    std::string_view last_verse_text;
    std::string text;
};

// The text after the heading, without the footnote list and the page references.
std::string section_text(std::string const& text, std::size_t heading_end) {
    std::string section = text.substr(heading_end);
    if (auto const list = section.find("Footnotes"); list != std::string::npos)
        section.erase(list);
    std::string without_pages;
    std::size_t at = 0;
    // Page references go before the verse numbers are sought; otherwise the 12 of "p. 12 And"
    // could pass for a verse number.
    for (auto const& page : patterns().page_reference.find_all(section)) {
        without_pages += section.substr(at, page.begin() - at);
        at = page.end();
    }
    without_pages += section.substr(at);
    return without_pages;
}

// Reads a topic's heading; topics of the front matter and those with no heading give nothing.
// A printed chapter that runs backwards while the verses run on takes the previous chapter.
Result<std::optional<Section>> read_section(ModuleContent& content, std::string const& title,
                                            std::string const& text,
                                            std::vector<ChapterVerse> const& verses) {
    // The topic number is the part of the title before its first hyphen, or the whole title if it
    // has none. A title that does not start this way is skipped rather than failed.
    auto const number = parse_u32(std::string_view(title).substr(0, title.find('-')));
    if (!number || *number < first_section_topic)
        return std::optional<Section>();
    auto const heading = patterns().section_heading.find(text);
    if (!heading)
        return std::optional<Section>();
    std::uint32_t chapter = roman_value(ascii_uppercase(heading->group(text, 1)));
    auto const first_verse = TRY(read_range_number(heading->group(text, 2)));
    // `verses` holds what earlier topics gave, so topics must be read in order. If the last verse
    // was 10:17 and this heading prints chapter 9 from verse 18, the section is placed in chapter
    // 10.
    if (!verses.empty() && chapter < verses.back().reference.chapter &&
        verses.back().reference.verse + 1 == first_verse) {
        warn(content, "Source heading warning: " + title + " prints chapter " +
                          std::to_string(chapter) +
                          "; continuous verse numbering places it in chapter " +
                          std::to_string(verses.back().reference.chapter));
        chapter = verses.back().reference.chapter;
    }
    return std::optional<Section>(Section{title, chapter, first_verse, heading->group(text, 3),
                                          section_text(text, heading->end())});
}

// The verse numbers that follow on from the heading's first verse, with the known misprints
// taken as the verse they stand for.
Result<std::vector<Marker>> find_verse_markers(ModuleContent& content, Section const& section) {
    std::vector<Marker> markers;
    // Numbers are accepted only in sequence, so another number in the text, such as a count of
    // years, is passed over unless it happens to be the next one due.
    std::uint32_t expected = section.first_verse;
    // Verse 1 is usually marked by the chapter numeral instead of a digit. If no numeral is found,
    // `expected` stays 1 and the loop looks for a printed 1.
    if (section.first_verse == 1) {
        if (auto numeral = patterns().chapter_numeral.find(section.text)) {
            markers.push_back({numeral->begin(), 1, numeral->end()});
            expected = 2;
        }
    }
    auto const chapter = section.chapter;
    for (auto const& match : patterns().verse_number.find_all(section.text)) {
        auto const printed = TRY(parse_u32(match.group(section.text, 1)));
        if (match.group(section.text, 2).empty() &&
            !starts_verse_text(std::string_view(section.text).substr(match.end())))
            continue;
        // A misprint is tied to both the chapter and the verse due, so the same printed number
        // elsewhere gets no special treatment.
        bool const misprint = (chapter == 3 && expected == 23 && printed == 32) ||
                              (chapter == 13 && expected == 13 && printed == 11) ||
                              (chapter == 25 && expected == 10 && printed == 19);
        if (misprint) {
            warn(content, "Source verse warning: JUB " + std::to_string(chapter) + ":" +
                              std::to_string(expected) + " is printed as " +
                              std::to_string(printed) + "; original retained in topic " +
                              section.title);
        } else if (printed != expected) {
            continue;
        }
        // The verse due is stored, not the printed one: the 32 in chapter 3 becomes verse 23, and
        // the walk goes on to look for 24.
        markers.push_back({match.begin(), expected, match.end()});
        ++expected;
    }
    return markers;
}

// The verses found must reach the heading's last verse and stand in order.
Result<void> check_verse_markers(ModuleContent& content, Section const& section,
                                 std::vector<Marker> const& markers) {
    auto const& title = section.title;
    if (markers.empty())
        return failure("Cannot identify scripture in topic " + title);
    // One past the last verse found. With verses found through 18 this is 19, so a heading that
    // ends at 20 fails, one that ends at 18 passes, and one that ends at 17 only warns.
    auto const expected = markers.back().verse + 1;
    auto const last_printed = TRY(read_range_number(section.last_verse_text));
    if (last_printed >= expected)
        return failure("Missing numbered verse in " + title + ": found through " +
                       std::to_string(expected - 1) + ", printed range ends at " +
                       std::to_string(last_printed));
    if (last_printed < expected - 1)
        warn(content, "Source heading warning: " + title + " prints end verse " +
                          std::to_string(last_printed) + "; body continues through " +
                          std::to_string(expected - 1));
    // The chapter numeral of verse 1 may stand after a verse number the walk accepted;
    // the verse bodies would then run backwards.
    for (std::size_t index = 0; index + 1 < markers.size(); ++index) {
        // append_section_verses takes a body's length as the next start minus this end. The values
        // are unsigned, so markers out of order would wrap to a huge length.
        if (markers[index + 1].start < markers[index].end)
            return failure("Cannot order the verses of topic " + title + ": verse " +
                           std::to_string(markers[index].verse) + " is marked after verse " +
                           std::to_string(markers[index + 1].verse));
    }
    return {};
}

// Appends `body` as markup with its footnote markers as note references and notes.
void append_verse_body(ModuleContent& content, FootnoteBodies const& bodies,
                       std::string const& title, std::string_view body, ChapterVerse& verse) {
    // Text between markers is escaped piece by piece, while the note references are added as
    // finished markup; escaping the joined string would spoil them.
    std::size_t at = 0;
    for (auto const& match : patterns().footnote_marker.find_all(body)) {
        verse.markup += escape_markup(body.substr(at, match.begin() - at));
        auto const note = match.group(body, 2);
        verse.markup += note_reference(note);
        verse.notes.push_back({std::string(note), "footnote",
                               escape_markup(bodies.body_of(content, note, title, true))});
        at = match.end();
    }
    verse.markup += escape_markup(body.substr(at));
}

// The section's title heads its first verse, with the footnotes marked before that verse.
std::string first_verse_heading(ModuleContent& content, FootnoteBodies const& bodies,
                                Section const& section, std::size_t first_marker_end,
                                ChapterVerse& verse) {
    std::string heading_markup = escape_markup(section.title);
    // This stretch includes the first verse's own marker. Only its footnotes are carried over, and
    // a missing body here raises no warning.
    std::string_view const before = std::string_view(section.text).substr(0, first_marker_end);
    for (auto const& match : patterns().footnote_marker.find_all(before)) {
        auto const note = match.group(before, 2);
        heading_markup += note_reference(note);
        verse.notes.push_back({std::string(note), "footnote",
                               escape_markup(bodies.body_of(content, note, section.title, false))});
    }
    return heading_markup;
}

void append_section_verses(ModuleContent& content, FootnoteBodies const& bodies,
                           Section const& section, std::vector<Marker> const& markers,
                           std::vector<ChapterVerse>& verses) {
    for (std::size_t index = 0; index < markers.size(); ++index) {
        auto const& marker = markers[index];
        std::size_t const body_end =
            index + 1 < markers.size() ? markers[index + 1].start : section.text.size();
        std::string_view const body =
            std::string_view(section.text).substr(marker.end, body_end - marker.end);
        ChapterVerse verse;
        verse.reference = VerseRef("JUB", section.chapter, marker.verse);
        verse.end_verse = marker.verse;
        // This runs before append_verse_body, so the heading's notes come ahead of the notes from
        // the verse text.
        if (index == 0)
            verse.headings.push_back(
                first_verse_heading(content, bodies, section, marker.end, verse));
        append_verse_body(content, bodies, section.title, body, verse);
        verses.push_back(std::move(verse));
    }
}

Result<void> store_bible(ModuleContent& content, std::vector<ChapterVerse> verses) {
    if (verses.empty())
        return failure(no_ranges_text);
    // A set, because several topics can share a chapter. `content` gets its kind, books and verses
    // only after this check has passed.
    std::set<std::uint32_t> chapters;
    for (auto const& verse : verses)
        chapters.insert(verse.reference.chapter);
    if (chapters.size() != chapter_count)
        return failure("Jubilees extraction must cover all 50 chapters");
    content.metadata.kind = "bible";
    content.books = {{"JUB", "Jubilees"}};
    content.verses = std::move(verses);
    return {};
}

}  // namespace

Result<void> build_jubilees_bible(ModuleContent& content,
                                  std::vector<std::pair<std::string, std::string>> const& topics) {
    if (topics.empty())
        return failure(no_ranges_text);
    // All topics are converted before any section is read, so a verse can cite a footnote listed
    // in a different topic. `texts` keeps the order of `topics`, and both are read with the same
    // index.
    std::vector<std::string> texts;
    for (auto const& topic : topics)
        texts.push_back(TRY(mark_topic_footnotes(topic)));
    auto const bodies = collect_footnote_bodies(texts);

    std::vector<ChapterVerse> verses;
    for (std::size_t topic_index = 0; topic_index < topics.size(); ++topic_index) {
        auto const section =
            TRY(read_section(content, topics[topic_index].first, texts[topic_index], verses));
        if (!section)
            continue;
        auto const markers = TRY(find_verse_markers(content, *section));
        // The check must come before the verses are appended, since append_section_verses relies
        // on the markers being in order.
        TRY(check_verse_markers(content, *section, markers));
        append_section_verses(content, bodies, *section, markers, verses);
    }
    return store_bible(content, std::move(verses));
}

}  // namespace tamsel::import
