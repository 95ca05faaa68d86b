/*
 * Carries one verse from a source module into a target module by way of their numbering schemes.
 * The path runs from the two modules to candidate verses, then through the caller's row reader,
 * which decides which candidates the target really holds. The scheme functions answer with the
 * verse as printed when a scheme is unknown, and only map_passage turns that or an empty result
 * into a sentence for the reader.
 */
#include "engine/versification/passage_mapping.h"

#include <algorithm>

#include "engine/versification/versification.h"

namespace tamsel {

namespace {

struct Candidates {
    std::vector<VerseRef> verses;
    std::optional<std::string> message;
};

Candidates candidates_for(PassageModule const& source, PassageModule const& target,
                          VerseRef const& verse) {
    // The same module needs no scheme at all, so an unknown numbering text raises no message here;
    // the verse must still have a row to be kept.
    if (source.key == target.key)
        return {{verse}, std::nullopt};
    auto mapped = map_between_schemes(source.versification, target.versification, verse);
    if (!mapped.schemes_known)
        return {std::move(mapped.verses), numbering_unknown_text};
    return {std::move(mapped.verses), std::nullopt};
}

bool covers(CoveringRow const& row, VerseRef const& candidate) {
    // A row for verses 4 to 6 without a part covers candidate 5 but not 5a, since a candidate with
    // a part needs a row of exactly that part.
    return row.verse <= candidate.verse && row.end_verse >= candidate.verse &&
           (candidate.part.empty() || row.part == candidate.part);
}

}  // namespace

SchemeMapping map_between_schemes(std::string_view from, std::string_view to,
                                  VerseRef const& verse) {
    // The same numbering on both sides needs no mapping; it is resolved once, so a "vrs:"
    // text is not read twice.
    if (from == to)
        return {{verse}, Versification::resolve(from).has_value()};
    auto source = Versification::resolve(from);
    if (!source)
        return {{verse}, false};
    auto target = Versification::resolve(to);
    if (!target)
        return {{verse}, false};
    return map_between_schemes(source->get(), target->get(), verse);
}

SchemeMapping map_between_schemes(Versification const* from, Versification const* to,
                                  VerseRef const& verse) {
    if (!from || !to)
        return {{verse}, false};
    return {from->map_verse(verse, *to), true};
}

Result<MappedPassage> map_passage(std::optional<PassageModule> source,
                                  std::optional<PassageModule> target, VerseRef const& verse,
                                  ReadTargetRows const& read_target_rows) {
    if (!source || !target)
        return failure(module_not_installed_text);
    auto candidates = candidates_for(*source, *target, verse);

    MappedPassage passage;
    passage.message = std::move(candidates.message);
    for (auto& candidate : candidates.verses) {
        auto rows = TRY(read_target_rows(candidate));
        if (std::any_of(rows.begin(), rows.end(),
                        [&](CoveringRow const& row) { return covers(row, candidate); }))
            passage.references.push_back(std::move(candidate));
    }
    // This replaces the message about unknown numbering: nothing is left to show under the printed
    // reference.
    if (passage.references.empty())
        passage.message = passage_missing_text;
    return passage;
}

}  // namespace tamsel
