#include "engine/study/study_actions.h"

#include <set>

#include "base/text.h"
#include "engine/library/commentary_ranges.h"
#include "engine/library/resource.h"
#include "engine/library/strong_lookup.h"
#include "engine/markup/stored_markup.h"
#include "engine/reference/parsed_reference.h"
#include "engine/study/alignment.h"
#include "engine/study/strong_words.h"
#include "engine/versification/versification.h"

namespace tamsel {

namespace {

constexpr char const* treasury_title = "Treasury of Scripture Knowledge";
constexpr std::string_view resource_expectation = "struct Resource";

Result<CatalogueEntry*> find(Modules& modules, std::string_view key) {
    auto* entry = modules.listed(key);
    if (!entry)
        return failure(module_not_installed_text);
    return entry;
}

Error study_failure(Error const& cause) {
    return cause.with_context(study_failed_text);
}

// The stored form of a resource: an object with the fields key, title, markup, picture
// (may be absent or null) and passages, or an array of the five values in that order.
Result<Resource> read_stored_resource(std::string_view text) {
    auto value = TRY(json::parse(text));
    Resource resource;
    auto read_picture = [&](json::Value const& member) -> Result<void> {
        if (!member.is_null())
            resource.picture = TRY(json::read_string(member));
        return {};
    };
    auto read_passages = [&](json::Value const& member) -> Result<void> {
        auto passages = TRY(json::read_strings(member));
        resource.passages.insert(resource.passages.end(), passages.begin(), passages.end());
        return {};
    };
    if (value.is_array()) {
        if (value.size() != 5)
            return failure("invalid length " + std::to_string(value.size()) + ", expected " +
                           std::string(resource_expectation) + " with 5 elements");
        resource.key = TRY(json::read_string(value[0]));
        resource.title = TRY(json::read_string(value[1]));
        resource.markup = TRY(json::read_string(value[2]));
        TRY(read_picture(value[3]));
        TRY(read_passages(value[4]));
        return resource;
    }
    if (!value.is_object())
        return failure(json::invalid_type(json::describe(value), resource_expectation));
    bool key = false, title = false, markup = false, passages = false;
    for (auto const& [name, member] : value.items()) {
        if (name == "key") {
            resource.key = TRY(json::read_string(member));
            key = true;
        } else if (name == "title") {
            resource.title = TRY(json::read_string(member));
            title = true;
        } else if (name == "markup") {
            resource.markup = TRY(json::read_string(member));
            markup = true;
        } else if (name == "picture") {
            TRY(read_picture(member));
        } else if (name == "passages") {
            TRY(read_passages(member));
            passages = true;
        }
    }
    for (auto [present, field] : {std::pair{key, "key"}, std::pair{title, "title"},
                                  std::pair{markup, "markup"}, std::pair{passages, "passages"}})
        if (!present)
            return failure(json::missing_field(field));
    return resource;
}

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

json::Ordered commentary_entry(CommentaryEntry const& entry) {
    json::Ordered value = json::Ordered::object();
    value["start"] = entry.start.to_ordered();
    value["end"] = entry.end.to_ordered();
    value["markup"] = entry.markup;
    return value;
}

// The passages in the numbering of the key's module: mapped from the query's module when
// the query names one.
Result<std::vector<VerseRef>> passages_from_query(Modules& modules, StudyRequest const& request) {
    if (request.query.empty())
        return std::vector<VerseRef>{request.reference};
    return map_between(modules, request.query, request.key, request.reference);
}

Result<json::Ordered> keys_action(Modules& modules, StudyRequest const& request) {
    auto* entry = TRY(find(modules, request.key));
    auto statement = TRY(entry->db.connection().prepare(
        "SELECT key FROM entries WHERE instr(lower(key),lower(?))>0 ORDER BY sort_key,key"));
    TRY(statement.bind_text(1, request.query));
    std::vector<std::string> keys;
    while (TRY(statement.step()))
        keys.push_back(TRY(statement.text(0)));
    return texts(keys);
}

Result<json::Ordered> entry_action(Modules& modules, StudyRequest const& request) {
    auto* entry = TRY(find(modules, request.key));
    auto statement = TRY(entry->db.connection().prepare("SELECT markup FROM entries WHERE key=?"));
    TRY(statement.bind_text(1, request.query));
    if (!TRY(statement.step()))
        return failure(sqlite::no_rows_text);
    auto markup = TRY(statement.text(0));
    TRY(validate_markup(markup));
    return json::Ordered(markup);
}

Result<json::Ordered> resource_action(Modules& modules, StudyRequest const& request) {
    auto* entry = TRY(find(modules, request.key));
    auto statement = TRY(entry->db.connection().prepare("SELECT data FROM resources WHERE key=?"));
    TRY(statement.bind_text(1, request.query));
    if (!TRY(statement.step()))
        return failure(sqlite::no_rows_text);
    auto resource = TRY(read_stored_resource(TRY(statement.text(0))));
    TRY(resource.validate());
    json::Ordered value = json::Ordered::object();
    value["key"] = resource.key;
    value["title"] = resource.title;
    value["markup"] = resource.markup;
    value["picture"] = resource.picture ? json::Ordered(*resource.picture) : json::Ordered(nullptr);
    value["passages"] = texts(resource.passages);
    return value;
}

Result<json::Ordered> harmony_passage_action(Modules& modules, StudyRequest const& request) {
    auto passage = TRY(ParsedReference::parse(request.query));
    auto* entry = TRY(find(modules, request.key));
    auto verses = TRY(entry->db.read_verses(passage.book, passage.chapter));
    return verse_list(keep_overlapping_verses(std::move(verses), passage.verse, passage.end_verse));
}

Result<json::Ordered> commentary_action(Modules& modules, StudyRequest const& request) {
    auto passages = TRY(passages_from_query(modules, request));
    std::vector<CommentaryEntry> entries;
    for (auto const& passage : passages) {
        auto* entry = TRY(find(modules, request.key));
        for (auto& found : TRY(commentary_for_passage(entry->db, passage)))
            if (std::find(entries.begin(), entries.end(), found) == entries.end())
                entries.push_back(std::move(found));
    }
    json::Ordered array = json::Ordered::array();
    for (auto const& entry : entries)
        array.push_back(commentary_entry(entry));
    return array;
}

bool is_cross_reference_source(InstalledModule const& module) {
    return module.metadata.kind == "commentary" &&
           (equals_ignoring_ascii_case(module.metadata.short_name, "tsk") ||
            module.metadata.title == treasury_title);
}

Result<json::Ordered> references_action(Modules& modules, StudyRequest const& request) {
    std::vector<std::string> sources;
    for (auto& entry : modules.listed_entries())
        if (is_cross_reference_source(entry.module))
            sources.push_back(entry.module.key);
    std::vector<VerseRef> targets;
    for (auto const& source : sources) {
        for (auto const& passage :
             TRY(map_between(modules, request.key, source, request.reference))) {
            auto* treasury = TRY(find(modules, source));
            for (auto const& found : TRY(commentary_for_passage(treasury->db, passage)))
                for (auto const& target : markup_ref_targets(found.markup))
                    for (auto& mapped : TRY(map_between(modules, source, request.key, target)))
                        targets.push_back(std::move(mapped));
        }
    }
    // Each target once, at its first place.
    std::set<VerseRef> seen;
    json::Ordered array = json::Ordered::array();
    for (auto const& target : targets) {
        if (!seen.insert(target).second)
            continue;
        auto* bible = TRY(find(modules, request.key));
        json::Ordered value = json::Ordered::object();
        value["reference"] = target.to_ordered();
        value["verses"] = verse_list(TRY(bible->db.read_verse(target)));
        array.push_back(std::move(value));
    }
    return array;
}

Result<json::Ordered> related_topics_action(Modules& modules, StudyRequest const& request) {
    auto* entry = TRY(find(modules, request.key));
    TRY(entry->db.topic_index());
    auto passages = TRY(passages_from_query(modules, request));
    entry = TRY(find(modules, request.key));
    auto const* index = entry->db.built_topic_index();
    std::set<std::string> keys;
    for (auto const& passage : passages) {
        auto position = verse_position(passage);
        if (!position)
            continue;
        auto found = index->verses.find(*position);
        if (found == index->verses.end())
            continue;
        for (auto number : found->second)
            keys.insert(index->keys[number]);
    }
    return texts(std::vector<std::string>(keys.begin(), keys.end()));
}

Result<json::Ordered> compare_action(Modules& modules, StudyRequest const& request) {
    std::vector<std::pair<std::string, std::string>> bibles;  // key, title
    for (auto& entry : modules.listed_entries())
        if (entry.module.metadata.kind == "bible")
            bibles.emplace_back(entry.module.key, entry.module.metadata.title);
    json::Ordered array = json::Ordered::array();
    for (auto const& [key, title] : bibles) {
        auto mapped = TRY(modules.map_passage(request.key, key, request.reference));
        std::vector<std::vector<ChapterVerse>> reads;
        reads.reserve(mapped.references.size());
        std::vector<ChapterVerse const*> kept;
        for (auto const& passage : mapped.references) {
            auto* bible = TRY(find(modules, key));
            reads.push_back(TRY(bible->db.read_verse(passage)));
            take_covering(reads.back(), passage, kept);
        }
        array.push_back(bible_column(key, title, kept, mapped.message));
    }
    return array;
}

Result<json::Ordered> align_action(Modules& modules, StudyRequest const& request) {
    auto value = TRY(json::parse(request.query));
    auto const columns = TRY(json::read_strings(value));
    auto rows = align_bibles(modules, request.key, request.reference, columns);
    if (!rows)
        return failure(study_failure(rows.error()));
    return rows;
}

Result<json::Ordered> word_study_action(Modules& modules, StudyRequest const& request,
                                        std::filesystem::path const& study_folder) {
    auto catalogue = modules.snapshot();
    auto entry = TRY(lookup_lexicon(modules, request.query));
    std::optional<std::string_view> only;
    if (request.action == "occurrences")
        only = request.key;
    auto study = strong_word_index(catalogue.modules, entry, request.query, study_folder, only);
    if (!study)
        return failure(study_failure(study.error()));
    return study;
}

}  // namespace

void take_covering(std::vector<ChapterVerse> const& read, VerseRef const& passage,
                   std::vector<ChapterVerse const*>& taken) {
    for (auto const& verse : read) {
        if (!(verse.reference.verse <= passage.verse && passage.verse <= verse.end_verse))
            continue;
        if (!passage.part.empty() && verse.reference.part != passage.part)
            continue;
        bool repeated = false;
        for (auto const* earlier : taken)
            repeated = repeated || earlier->reference == verse.reference;
        if (!repeated)
            taken.push_back(&verse);
    }
}

Result<StudyRequest> StudyRequest::from_json(json::Value const& value) {
    StudyRequest request;
    if (value.is_array()) {
        if (value.size() != 4)
            return failure("invalid length " + std::to_string(value.size()) +
                           ", expected struct StudyRequest with 4 elements");
        request.action = TRY(json::read_string(value[0]));
        request.key = TRY(json::read_string(value[1]));
        request.reference = TRY(VerseRef::from_json(value[2]));
        request.query = TRY(json::read_string(value[3]));
        return request;
    }
    if (!value.is_object())
        return failure(json::invalid_type(json::describe(value), "struct StudyRequest"));
    bool action = false, key = false, reference = false, query = false;
    for (auto const& [name, member] : value.items()) {
        if (name == "action") {
            request.action = TRY(json::read_string(member));
            action = true;
        } else if (name == "key") {
            request.key = TRY(json::read_string(member));
            key = true;
        } else if (name == "reference") {
            request.reference = TRY(VerseRef::from_json(member));
            reference = true;
        } else if (name == "query") {
            request.query = TRY(json::read_string(member));
            query = true;
        }
    }
    for (auto [present, field] : {std::pair{action, "action"}, std::pair{key, "key"},
                                  std::pair{reference, "reference"}, std::pair{query, "query"}})
        if (!present)
            return failure(json::missing_field(field));
    return request;
}

bool is_word_study_action(std::string_view action) {
    return action == "words" || action == "occurrences";
}

Result<std::vector<VerseRef>> map_between(Modules& modules, std::string_view from,
                                          std::string_view to, VerseRef const& reference) {
    auto* source = TRY(find(modules, from));
    auto* target = TRY(find(modules, to));
    auto const& from_scheme = source->module.metadata.versification;
    auto const& to_scheme = target->module.metadata.versification;
    if (from_scheme == to_scheme)
        return std::vector<VerseRef>{reference};
    auto first = Versification::resolve(from_scheme);
    auto second = Versification::resolve(to_scheme);
    if (!first || !second)
        return std::vector<VerseRef>{reference};
    return (*first)->map_verse(reference, **second);
}

std::vector<ChapterVerse> keep_overlapping_verses(std::vector<ChapterVerse> verses,
                                                  std::optional<std::uint32_t> verse,
                                                  std::optional<std::uint32_t> end_verse) {
    auto const upper = end_verse ? end_verse : verse;
    std::erase_if(verses, [&](ChapterVerse const& row) {
        return (verse && row.end_verse < *verse) || (upper && *upper < row.reference.verse);
    });
    return verses;
}

json::Ordered bible_column(std::string_view key, std::string_view title,
                           std::vector<ChapterVerse const*> const& verses,
                           std::optional<std::string> const& message) {
    json::Ordered column = json::Ordered::object();
    column["key"] = std::string(key);
    column["title"] = std::string(title);
    json::Ordered list = json::Ordered::array();
    for (auto const* verse : verses)
        list.push_back(verse->to_json());
    column["verses"] = std::move(list);
    column["message"] = message ? json::Ordered(*message) : json::Ordered(nullptr);
    return column;
}

Result<json::Ordered> study_action(Modules& modules, StudyRequest const& request,
                                   std::filesystem::path const& study_folder) {
    auto const& action = request.action;
    if (action == "keys")
        return keys_action(modules, request);
    if (action == "entry")
        return entry_action(modules, request);
    if (action == "resource")
        return resource_action(modules, request);
    if (action == "harmony-passage")
        return harmony_passage_action(modules, request);
    if (action == "commentary")
        return commentary_action(modules, request);
    if (action == "references")
        return references_action(modules, request);
    if (action == "related-topics")
        return related_topics_action(modules, request);
    if (action == "compare")
        return compare_action(modules, request);
    if (action == "align")
        return align_action(modules, request);
    if (is_word_study_action(action))
        return word_study_action(modules, request, study_folder);
    return failure(Error(study_failed_text, {unknown_study_action_text}));
}

}  // namespace tamsel
