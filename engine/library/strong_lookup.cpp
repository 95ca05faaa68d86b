#include "engine/library/strong_lookup.h"

#include <algorithm>

#include "engine/library/modules.h"
#include "engine/markup/stored_markup.h"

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

// Every entry whose key is the number or whose list of numbers holds it. The substring test
// reads the whole table; lexicons are small enough for that on each lookup.
Result<std::vector<std::string>> matching_entries(ModuleDb& db, std::string_view number) {
    auto statement =
        TRY(db.connection().cached("SELECT markup FROM entries WHERE strong=?1 OR key=?1 OR "
                                   "instr(' '||strong||' ',' '||?1||' ')>0 ORDER BY sort_key,key"));
    TRY(statement.bind_text(1, number));
    std::vector<std::string> markups;
    while (TRY(statement.step())) {
        auto markup = TRY(statement.text(0));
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
        auto markups = TRY(matching_entries(entry.db, number));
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
