#include "engine/library/strong_lookup.h"

#include <algorithm>
#include <map>
#include <memory>
#include <unordered_map>

#include <sqlite3.h>

#include "base/guarded.h"

#include "engine/library/modules.h"
#include "engine/markup/stored_markup.h"
#include "platform/files.h"

namespace tamsel {

namespace {

bool is_strong_number(std::string_view number) {
    if (number.size() < 2 || (number.front() != 'G' && number.front() != 'H'))
        return false;
    return std::ranges::all_of(number.substr(1), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_builtin_hebrew_lexicon(ModuleMetadata const& metadata) {
    return metadata.id == builtin_hebrew_lexicon_id ||
           metadata.title.find(builtin_hebrew_lexicon_title) != std::string::npos;
}

// Each entry's rowid under its key and under every number of its list (the pieces of
// `strong` between single spaces), in the entries' order (sort_key, key), each entry once
// per word.
using StrongEntryIndex = std::unordered_map<std::string, std::vector<std::int64_t>>;

Result<StrongEntryIndex> read_strong_entry_index(sqlite::Database& db) {
    StrongEntryIndex index;
    auto rows = TRY(db.prepare("SELECT rowid,key,strong FROM entries ORDER BY sort_key,key"));
    while (TRY(rows.step())) {
        auto const rowid = TRY(rows.int64(0));
        auto add = [&](std::string word) {
            auto& list = index[std::move(word)];
            if (list.empty() || list.back() != rowid)
                list.push_back(rowid);
        };
        add(TRY(rows.text(1)));
        auto const strong = TRY(rows.text(2));
        for (std::size_t start = 0; start <= strong.size();) {
            auto end = std::min(strong.find(' ', start), strong.size());
            if (end > start)
                add(strong.substr(start, end - start));
            start = end + 1;
        }
    }
    return index;
}

// The index of one module file, for the connection it was read through while the file
// keeps its size and time: a module file that changes is reopened by the catalogue.
struct KnownStrongEntries {
    sqlite3* connection = nullptr;
    platform::FileStamp file;
    std::shared_ptr<StrongEntryIndex const> index;
};

Guarded<std::map<std::string, KnownStrongEntries>>& known_strong_entries() {
    static Guarded<std::map<std::string, KnownStrongEntries>> known;
    return known;
}

Result<std::shared_ptr<StrongEntryIndex const>> strong_entry_index(std::string const& path,
                                                                   ModuleDb& db) {
    auto const file = platform::file_stamp(path);
    auto* const connection = db.connection().handle();
    if (file) {
        auto known = known_strong_entries().with_lock_or_abort(
            [&](auto& all) -> std::shared_ptr<StrongEntryIndex const> {
                auto found = all.find(path);
                if (found == all.end() || found->second.connection != connection ||
                    found->second.file.size != file->size ||
                    found->second.file.modified != file->modified)
                    return nullptr;
                return found->second.index;
            });
        if (known)
            return known;
    }
    auto index =
        std::make_shared<StrongEntryIndex const>(TRY(read_strong_entry_index(db.connection())));
    if (file)
        known_strong_entries().with_lock_or_abort([&](auto& all) {
            all[path] = KnownStrongEntries{connection, *file, index};
        });
    return index;
}

// Every entry whose key is the number or whose list of numbers holds it, in the entries'
// order. The entries' words are read once per module file and kept: the substring test it
// answers for would read the whole table on each lookup.
Result<std::vector<std::string>> matching_entries(std::string const& path, ModuleDb& db,
                                                  std::string_view number) {
    auto const index = TRY(strong_entry_index(path, db));
    std::vector<std::string> markups;
    auto found = index->find(std::string(number));
    if (found == index->end())
        return markups;
    auto statement = TRY(db.connection().cached("SELECT markup FROM entries WHERE rowid=?"));
    for (auto rowid : found->second) {
        TRY(statement.bind_int64(1, rowid));
        if (!TRY(statement.step()))
            continue;  // gone since the words were read
        auto markup = TRY(statement.text(0));
        statement.reset();
        TRY(validate_markup(markup));
        markups.push_back(std::move(markup));
    }
    return markups;
}

std::string headed(std::string_view title, std::string_view markup) {
    return "<h>" + escape_markup(title) + "</h>" + std::string(markup);
}

}  // namespace

std::string render_lexicon_module(LexiconAnswer const& answer, bool several) {
    if (answer.builtin_lexicon) {
        std::string joined;
        for (auto const& entry : answer.entries)
            joined += entry;
        return headed(answer.title, joined);
    }
    std::string_view first = answer.entries.empty() ? std::string_view() : answer.entries.front();
    return several ? headed(answer.title, first) : std::string(first);
}

Result<std::string> lookup_lexicon(Modules& modules, std::string_view number) {
    if (!is_strong_number(number))
        return failure(invalid_strong_number_text);

    std::vector<LexiconAnswer> answers;
    bool user_lexicon_answered = false;
    for (auto& entry : modules.listed_entries()) {
        auto const& metadata = entry.module.metadata;
        if (metadata.kind != "dictionary" && metadata.kind != "lexicon")
            continue;
        auto markups = TRY(matching_entries(entry.module.key, entry.db, number));
        if (markups.empty())
            continue;
        bool const builtin = is_builtin_hebrew_lexicon(metadata);
        // Only the first user lexicon that knows the number speaks.
        if (!builtin && user_lexicon_answered)
            continue;
        user_lexicon_answered = user_lexicon_answered || !builtin;
        answers.push_back(LexiconAnswer{metadata.title, builtin, std::move(markups)});
    }
    std::ranges::stable_partition(answers,
                                  [](auto const& answer) { return !answer.builtin_lexicon; });

    if (answers.empty()) {
        std::string language = number.front() == 'H' ? "Hebrew" : "Greek";
        return "Strong\u2019s " + language +
               " lexicon supplies word meanings. Show it again in Library \u2192 Built-in books "
               "if hidden. No entry " +
               std::string(number) + " is available.";
    }
    if (answers.size() == 1 && !answers.front().builtin_lexicon)
        return answers.front().entries.front();
    std::string text;
    for (auto const& answer : answers)
        text += render_lexicon_module(answer, answers.size() >= 2);
    return text;
}

}  // namespace tamsel
