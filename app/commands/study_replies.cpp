#include "app/commands/study_replies.h"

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

json::Ordered bible_study_value(BibleWordStudy const& bible) {
    json::Ordered forms = json::Ordered::object();
    for (auto const& [form, count] : bible.forms)
        forms[form] = count;
    json::Ordered references = json::Ordered::array();
    for (auto const& reference : bible.references)
        references.push_back(reference.to_ordered());
    json::Ordered value = json::Ordered::object();
    value["key"] = bible.key;
    value["title"] = bible.title;
    value["tagged"] = bible.tagged;
    value["forms"] = std::move(forms);
    value["lemmas"] = texts(bible.lemmas);
    value["references"] = std::move(references);
    return value;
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
        value["columns"] = columns_value(row.columns);
        array.push_back(std::move(value));
    }
    return json::to_compact(array);
}

std::string word_study_reply(WordStudy const& study) {
    json::Ordered bibles = json::Ordered::array();
    for (auto const& bible : study.bibles)
        bibles.push_back(bible_study_value(bible));
    json::Ordered value = json::Ordered::object();
    value["entry"] = study.entry;
    value["bibles"] = std::move(bibles);
    return json::to_compact(value);
}

}  // namespace tamsel::commands
