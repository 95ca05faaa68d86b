/*
 * Answers the reads of the study panes by looking modules up by key, querying their databases and
 * moving verse references between numberings. A place is first carried by `map_between` into the
 * numbering of the module to be read; cross references are also carried back. Longer reads keep
 * copied keys and look entries up again before use. A failed result leaves through TRY, dropping
 * what was gathered.
 */
#include "engine/study/study_actions.h"

#include <algorithm>
#include <set>

#include "base/json.h"
#include "base/text.h"
#include "engine/library/commentary_ranges.h"
#include "engine/library/resource.h"
#include "engine/markup/stored_markup.h"
#include "engine/versification/passage_mapping.h"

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
        // In an array only position tells the values apart, so an absent picture must still hold
        // its place as null.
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
    // The flags record which names were seen, because an empty string or list is read like any
    // other value and cannot stand for absence. Names other than the five are passed over.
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

// The place's passages in the numbering of the module `key`.
Result<std::vector<VerseRef>> passages_of(Modules& modules, std::string_view key,
                                          StudyPlace const& place) {
    // The key is not checked on this path, so the callers look the module up themselves as well.
    if (place.numbered_in.empty())
        return std::vector<VerseRef>{place.reference};
    return map_between(modules, place.numbered_in, key, place.reference);
}

// Either mark is enough for a commentary: the short name in any ASCII case, or the exact title.
bool is_cross_reference_source(InstalledModule const& module) {
    return module.metadata.kind == "commentary" &&
           (equals_ignoring_ascii_case(module.metadata.short_name, "tsk") ||
            module.metadata.title == treasury_title);
}

}  // namespace

Result<std::vector<std::string>> list_entry_keys(Modules& modules, std::string_view key,
                                                 std::string_view filter) {
    auto* entry = TRY(find(modules, key));
    // SQLite's `instr` gives 1 for an empty filter, so every key passes, and it takes % and _ as
    // plain characters. Equal sort keys fall back to the key, which keeps the order fixed.
    auto statement = TRY(entry->db.connection().prepare(
        "SELECT key FROM entries WHERE instr(lower(key),lower(?))>0 ORDER BY sort_key,key"));
    TRY(statement.bind_text(1, filter));
    std::vector<std::string> keys;
    while (TRY(statement.step()))
        keys.push_back(TRY(statement.text(0)));
    return keys;
}

Result<std::string> read_entry_markup(Modules& modules, std::string_view key,
                                      std::string_view name) {
    auto* entry = TRY(find(modules, key));
    auto statement = TRY(entry->db.connection().prepare("SELECT markup FROM entries WHERE key=?"));
    TRY(statement.bind_text(1, name));
    if (!TRY(statement.step()))
        return failure(sqlite::no_rows_text);
    auto markup = TRY(statement.text(0));
    TRY(validate_markup(markup));
    return markup;
}

Result<Resource> read_study_resource(Modules& modules, std::string_view key,
                                     std::string_view name) {
    auto* entry = TRY(find(modules, key));
    auto statement = TRY(entry->db.connection().prepare("SELECT data FROM resources WHERE key=?"));
    TRY(statement.bind_text(1, name));
    if (!TRY(statement.step()))
        return failure(sqlite::no_rows_text);
    auto resource = TRY(read_stored_resource(TRY(statement.text(0))));
    TRY(resource.validate());
    return resource;
}

Result<std::vector<ChapterVerse>> read_harmony_passage(Modules& modules, std::string_view key,
                                                       ParsedReference const& passage) {
    // The passage is taken in this module's own numbering, with no mapping. The chapter is read
    // whole and then cut down, so a joined row of verses 3 to 5 is still found for verse 4.
    auto* entry = TRY(find(modules, key));
    auto verses = TRY(entry->db.read_verses(passage.book, passage.chapter));
    return keep_overlapping_verses(std::move(verses), passage.verse, passage.end_verse);
}

// A place can map to several passages and one entry can cover more than one of them, so each entry
// found is compared with those already kept.
Result<std::vector<CommentaryEntry>> list_commentary(Modules& modules, std::string_view key,
                                                     StudyPlace const& place) {
    auto passages = TRY(passages_of(modules, key, place));
    std::vector<CommentaryEntry> entries;
    for (auto const& passage : passages) {
        auto* entry = TRY(find(modules, key));
        for (auto& found : TRY(commentary_for_passage(entry->db, passage)))
            if (std::find(entries.begin(), entries.end(), found) == entries.end())
                entries.push_back(std::move(found));
    }
    return entries;
}

// Works in two passes. The first takes the reference into each source's numbering, gathers the
// targets named in the markup there and maps them back to `key`. The second drops repeats and
// reads the verses. Repeats are judged after mapping back, since different targets can become the
// same verse.
Result<std::vector<CrossReference>> list_cross_references(Modules& modules, std::string_view key,
                                                          VerseRef const& reference) {
    std::vector<std::string> sources;
    for (auto& entry : modules.listed_entries())
        if (is_cross_reference_source(entry.module))
            sources.push_back(entry.module.key);
    std::vector<VerseRef> targets;
    for (auto const& source : sources) {
        for (auto const& passage : TRY(map_between(modules, key, source, reference))) {
            auto* treasury = TRY(find(modules, source));
            for (auto const& found : TRY(commentary_for_passage(treasury->db, passage)))
                for (auto const& target : markup_ref_targets(found.markup))
                    for (auto& mapped : TRY(map_between(modules, source, key, target)))
                        targets.push_back(std::move(mapped));
        }
    }
    // Each target once, at its first place.
    std::set<VerseRef> seen;
    std::vector<CrossReference> references;
    for (auto const& target : targets) {
        // The set only tells whether a target came before; the order is that of `targets`, so a,
        // b, a, c gives a, b, c with three reads.
        if (!seen.insert(target).second)
            continue;
        auto* bible = TRY(find(modules, key));
        references.push_back({target, TRY(bible->db.read_verse(target))});
    }
    return references;
}

Result<std::vector<std::string>> list_related_topics(Modules& modules, std::string_view key,
                                                     StudyPlace const& place) {
    auto* entry = TRY(find(modules, key));
    // This call must come before `built_topic_index`, whose pointer is used below without a null
    // test. The entry is looked up again after the mapping, so the pointer comes from a current
    // entry.
    TRY(entry->db.topic_index());
    auto passages = TRY(passages_of(modules, key, place));
    entry = TRY(find(modules, key));
    auto const* index = entry->db.built_topic_index();
    std::set<std::string> keys;
    for (auto const& passage : passages) {
        // A passage without a position is skipped; if none has one, the answer is an empty list,
        // not a failure.
        auto position = verse_position(passage);
        if (!position)
            continue;
        for (auto number : index->entries_citing(*position))
            keys.insert(index->keys[number]);
    }
    return std::vector<std::string>(keys.begin(), keys.end());
}

// Each Bible gets a column even when the mapping names no verse for it: the verses stay empty and
// the mapping's message is still passed on. One failed mapping or read fails the whole comparison.
Result<std::vector<BibleColumn>> compare_bibles(Modules& modules, std::string_view key,
                                                VerseRef const& reference) {
    std::vector<std::pair<std::string, std::string>> bibles;  // key, title
    for (auto& entry : modules.listed_entries())
        if (entry.module.metadata.kind == "bible")
            bibles.emplace_back(entry.module.key, entry.module.metadata.title);
    std::vector<BibleColumn> columns;
    for (auto const& [bible_key, title] : bibles) {
        auto mapped = TRY(modules.map_passage(key, bible_key, reference));
        BibleColumn column{bible_key, title, {}, std::move(mapped.message)};
        for (auto const& passage : mapped.references) {
            auto* bible = TRY(find(modules, bible_key));
            // Passing the same `column.verses` for each passage lets a stored row covering verses
            // 3 to 5 appear once when both 4 and 5 are mapped.
            take_covering(TRY(bible->db.read_verse(passage)), passage, column.verses);
        }
        columns.push_back(std::move(column));
    }
    return columns;
}

// Book and chapter are not compared with the passage, so `read` must hold verses of the passage's
// own chapter. Repeats are judged by reference alone.
void take_covering(std::vector<ChapterVerse> const& read, VerseRef const& passage,
                   std::vector<ChapterVerse>& taken) {
    for (auto const& verse : read) {
        // For verse 4, a row of 3 to 5 passes because 3 <= 4 <= 5, while a row of 3 alone is
        // dropped.
        if (!(verse.reference.verse <= passage.verse && passage.verse <= verse.end_verse))
            continue;
        if (!passage.part.empty() && verse.reference.part != passage.part)
            continue;
        bool repeated = false;
        for (auto const& earlier : taken)
            repeated = repeated || earlier.reference == verse.reference;
        if (!repeated)
            taken.push_back(verse);
    }
}

Result<std::vector<VerseRef>> map_between(Modules& modules, std::string_view from,
                                          std::string_view to, VerseRef const& reference) {
    // Both keys are looked up before the schemes are compared, so an unlisted module fails even
    // where no mapping is needed.
    auto* source = TRY(find(modules, from));
    auto* target = TRY(find(modules, to));
    auto const& from_scheme = source->module.metadata.versification;
    auto const& to_scheme = target->module.metadata.versification;
    // The alignment asks this for every verse of a chapter: the same text is not parsed.
    if (from_scheme == to_scheme)
        return std::vector<VerseRef>{reference};
    // An unknown scheme keeps the printed reference.
    return map_between_schemes(from_scheme, to_scheme, reference).verses;
}

std::vector<ChapterVerse> keep_overlapping_verses(std::vector<ChapterVerse> verses,
                                                  std::optional<std::uint32_t> verse,
                                                  std::optional<std::uint32_t> end_verse) {
    // A lone verse is its own upper bound. With neither given, `upper` stays empty and nothing is
    // erased.
    auto const upper = end_verse ? end_verse : verse;
    std::erase_if(verses, [&](ChapterVerse const& row) {
        // For 4 to 6, a row of 3 to 4 stays because 4 < 4 is false, and a row starting at 7 goes
        // because 6 < 7.
        return (verse && row.end_verse < *verse) || (upper && *upper < row.reference.verse);
    });
    return verses;
}

}  // namespace tamsel
