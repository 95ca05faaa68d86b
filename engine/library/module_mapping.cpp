// Passage mapping between two listed modules: the numbering schemes come from their
// metadata, the verses that exist from the target's open connection.

#include <optional>

#include "engine/library/modules.h"

namespace tamsel {

namespace {

std::optional<PassageModule> passage_module(CatalogueEntry const* entry) {
    if (!entry)
        return std::nullopt;
    return PassageModule{entry->module.key, entry->module.metadata.versification};
}

}  // namespace

Result<MappedPassage> Modules::map_passage(std::string_view from, std::string_view to,
                                           VerseRef const& reference) {
    CatalogueEntry* source = listed(from);
    CatalogueEntry* target = listed(to);
    ReadTargetRows read_target_rows =
        [target](VerseRef const& verse) -> Result<std::vector<CoveringRow>> {
        auto rows = TRY(target->db.read_verse(verse));
        std::vector<CoveringRow> covering;
        covering.reserve(rows.size());
        for (auto const& row : rows)
            covering.push_back(CoveringRow{row.reference.verse, row.end_verse, row.reference.part});
        return covering;
    };
    return tamsel::map_passage(passage_module(source), passage_module(target), reference,
                               read_target_rows);
}

}  // namespace tamsel
