/*
 * Turns the results of the study actions into compact JSON text. Most replies are built as a tree
 * of ordered values and serialised once at the end, with shared helpers giving verses and Bible
 * columns the same shape wherever they appear. The word study is instead appended piece by piece
 * to one string, so its brackets, commas and key order rest on the literals and the order of the
 * calls. Each reply is one complete JSON value, which lets a batch place it unchanged after its
 * own "value" key.
 */
#include "app/commands/study_replies.h"

#include <charconv>
#include <iterator>

#include "base/json.h"

namespace tamsel::commands {

namespace {

json::Ordered texts(std::vector<std::string> const& values) {
    json::Ordered array = json::Ordered::array();
    for (auto const& value : values)
        array.push_back(value);
    return array;
}

json::Ordered verse_list(std::vector<ChapterVerse> const& verses) {
    json::Ordered array = json::Ordered::array();
    for (auto const& verse : verses)
        array.push_back(verse.to_json());
    return array;
}

// Absent text becomes null with its key still written, while text that is present but empty stays
// an empty string.
json::Ordered optional_text(std::optional<std::string> const& text) {
    return text ? json::Ordered(*text) : json::Ordered(nullptr);
}

json::Ordered column_value(BibleColumn const& column) {
    json::Ordered value = json::Ordered::object();
    value["key"] = column.key;
    value["title"] = column.title;
    value["verses"] = verse_list(column.verses);
    value["message"] = optional_text(column.message);
    return value;
}

json::Ordered columns_value(std::vector<BibleColumn> const& columns) {
    json::Ordered array = json::Ordered::array();
    for (auto const& column : columns)
        array.push_back(column_value(column));
    return array;
}

// The largest 64-bit value, 18446744073709551615, has exactly 20 digits, so the buffer always
// suffices and the conversion's error code needs no check. No terminator is written; the end
// pointer marks the length.
void append_number(std::string& out, std::uint64_t value) {
    char digits[20];
    auto const end = std::to_chars(std::begin(digits), std::end(digits), value).ptr;
    out.append(digits, end);
}

// `"name":` and the text, as the compact writer has them.
void append_text_member(std::string& out, std::string_view name, std::string_view text) {
    // Goes out unescaped, so the caller's literal must bring its own quotes, colon and any leading
    // brace or comma. Only the text is escaped.
    out += name;
    json::append_string(out, text);
}

// One Bible's part, written straight out: a common number's part holds thousands of
// references, which as a tree of values cost more to build and free than to write.
void append_bible_study(std::string& out, BibleWordStudy const& bible) {
    append_text_member(out, R"({"key":)", bible.key);
    append_text_member(out, R"(,"title":)", bible.title);
    out += bible.tagged ? R"(,"tagged":true,"forms":{)" : R"(,"tagged":false,"forms":{)";
    // Empty before the first item and a comma afterwards: counts of 2 for "a" and 1 for "b" give
    // {"a":2,"b":1}, and no forms give {}.
    char const* separator = "";
    for (auto const& [form, count] : bible.forms) {
        out += separator;
        json::append_string(out, form);
        out += ':';
        append_number(out, count);
        separator = ",";
    }
    out += R"(},"lemmas":[)";
    // Reset for each list; a comma left over from the forms would otherwise open the array and
    // break the JSON.
    separator = "";
    for (auto const& lemma : bible.lemmas) {
        out += separator;
        json::append_string(out, lemma);
        separator = ",";
    }
    out += R"(],"references":[)";
    separator = "";
    for (auto const& reference : bible.references) {
        out += separator;
        // Appends to the string itself, so no value is built per reference.
        reference.to_json(out);
        separator = ",";
    }
    // Closes the references array and the object that the "key" literal opened.
    out += "]}";
}

}  // namespace

std::string texts_reply(std::vector<std::string> const& values) {
    return json::to_compact(texts(values));
}

std::string entry_reply(std::string const& markup) {
    return json::to_compact(json::Ordered(markup));
}

std::string resource_reply(Resource const& resource) {
    json::Ordered value = json::Ordered::object();
    value["key"] = resource.key;
    value["title"] = resource.title;
    value["markup"] = resource.markup;
    value["picture"] = optional_text(resource.picture);
    value["passages"] = texts(resource.passages);
    return json::to_compact(value);
}

std::string commentary_reply(std::vector<CommentaryEntry> const& entries) {
    json::Ordered array = json::Ordered::array();
    for (auto const& entry : entries) {
        json::Ordered value = json::Ordered::object();
        value["start"] = entry.start.to_ordered();
        value["end"] = entry.end.to_ordered();
        value["markup"] = entry.markup;
        array.push_back(std::move(value));
    }
    return json::to_compact(array);
}

std::string cross_references_reply(std::vector<CrossReference> const& references) {
    json::Ordered array = json::Ordered::array();
    for (auto const& reference : references) {
        json::Ordered value = json::Ordered::object();
        value["reference"] = reference.reference.to_ordered();
        value["verses"] = verse_list(reference.verses);
        array.push_back(std::move(value));
    }
    return json::to_compact(array);
}

std::string compare_reply(std::vector<BibleColumn> const& columns) {
    return json::to_compact(columns_value(columns));
}

std::string alignment_reply(std::vector<AlignedRow> const& rows) {
    json::Ordered array = json::Ordered::array();
    for (auto const& row : rows) {
        json::Ordered value = json::Ordered::object();
        value["reference"] = row.reference.to_ordered();
        value["origin"] = row.origin;
        // The same column objects as in the comparison reply, here nested under each row.
        value["columns"] = columns_value(row.columns);
        array.push_back(std::move(value));
    }
    return json::to_compact(array);
}

// The "entry" literal opens the outer object and the final return closes it. With no Bibles the
// reply ends in "bibles":[]}.
std::string word_study_reply(WordStudy const& study) {
    std::string out;
    append_text_member(out, R"({"entry":)", study.entry);
    out += R"(,"bibles":[)";
    for (std::size_t index = 0; index < study.bibles.size(); ++index) {
        if (index > 0)
            out += ',';
        append_bible_study(out, study.bibles[index]);
    }
    return out + "]}";
}

}  // namespace tamsel::commands
