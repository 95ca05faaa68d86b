/*
 * Lines up one chapter across several Bibles in two passes. The first reads the base chapter, maps
 * its verses into each column's numbering to learn which chapters to read there, and maps those
 * chapters' verses back to collect the row identities. The second takes the identities in sorted
 * order and maps each one out to every column to fill its cells. A chapter cache is shared by both
 * passes, and any failed lookup, read or mapping ends the whole alignment.
 */
#include "engine/study/alignment.h"

#include <algorithm>
#include <map>
#include <set>
#include <tuple>

#include "engine/study/study_actions.h"

namespace tamsel {

namespace {

// A row's identity: a verse and the Bible in whose numbering it is counted.
struct Anchor {
    VerseRef reference;
    std::string origin;

    bool operator==(Anchor const&) const = default;
    // The origin is compared last, so the same address counted in two Bibles' numberings stays two
    // rows, one next to the other.
    bool operator<(Anchor const& other) const {
        return std::tie(reference.book, reference.chapter, reference.verse, reference.part,
                        origin) < std::tie(other.reference.book, other.reference.chapter,
                                           other.reference.verse, other.reference.part,
                                           other.origin);
    }
};

// Chapters read during one alignment, by (module key, book, chapter).
using ChapterKey = std::tuple<std::string, std::string, std::uint32_t>;
using ChapterCache = std::map<ChapterKey, std::vector<ChapterVerse>>;

Result<CatalogueEntry*> find(Modules& modules, std::string_view key) {
    auto* entry = modules.listed(key);
    if (!entry)
        return failure(module_not_installed_text);
    return entry;
}

// Collects row identities without repeats: several columns usually map back to the same base
// verse, which must give one row.
class Anchors {
  public:
    void add(VerseRef reference, std::string const& origin) {
        Anchor anchor{std::move(reference), origin};
        // The set takes a copy, which leaves the anchor whole to be moved into the list.
        if (m_seen.insert(anchor).second)
            m_list.push_back(std::move(anchor));
    }
    // Anchor order; equal anchors are never added twice, so the order is total.
    std::vector<Anchor> sorted() && {
        std::stable_sort(m_list.begin(), m_list.end());
        return std::move(m_list);
    }

  private:
    std::vector<Anchor> m_list;
    std::set<Anchor> m_seen;
};

// The pointer leads into the cache and outlasts later insertions, because a std::map never moves
// its elements.
Result<std::vector<ChapterVerse> const*> cached_chapter(Modules& modules, ChapterCache& cache,
                                                        std::string const& key,
                                                        std::string const& book,
                                                        std::uint32_t chapter) {
    ChapterKey slot{key, book, chapter};
    auto found = cache.find(slot);
    if (found != cache.end())
        return &found->second;
    auto* entry = TRY(find(modules, key));
    auto verses = TRY(entry->db.read_verses(book, chapter));
    return &cache.emplace(std::move(slot), std::move(verses)).first->second;
}

}  // namespace

Result<std::vector<AlignedRow>> align_bibles(Modules& modules, std::string_view base_key,
                                             VerseRef const& reference,
                                             std::vector<std::string> const& columns) {
    // Only the count is checked: a key listed twice counts as two and gets two columns.
    if (columns.size() < 2 || columns.size() > 6)
        return failure(choose_two_to_six_text);
    auto const base = std::string(base_key);
    auto* base_entry = TRY(find(modules, base));
    auto base_verses = TRY(base_entry->db.read_verses(reference.book, reference.chapter));

    Anchors anchors;
    // When the base is not a column, its verses only show where to look; a base verse then gets a
    // row only if some column's verse maps back to it.
    bool const base_is_column = std::find(columns.begin(), columns.end(), base) != columns.end();
    std::vector<VerseRef> origins;
    for (auto const& verse : base_verses) {
        if (base_is_column)
            anchors.add(verse.reference, base);
        origins.push_back(verse.reference);
    }
    // With no verses in the base chapter, the requested reference itself is mapped, so the columns
    // are still searched.
    if (origins.empty())
        origins.push_back(reference);
    ChapterCache cache;
    cache[{base, reference.book, reference.chapter}] = std::move(base_verses);

    for (auto const& column : columns) {
        auto* entry = TRY(find(modules, column));
        if (entry->module.metadata.kind != "bible")
            return failure(comparison_requires_bibles_text);
        // Many verses land in the same chapter; the set has each one read once per column.
        std::set<std::pair<std::string, std::uint32_t>> chapters;
        for (auto const& origin : origins)
            for (auto const& mapped : TRY(map_between(modules, base, column, origin)))
                chapters.emplace(mapped.book, mapped.chapter);
        for (auto const& [book, chapter] : chapters) {
            entry = TRY(find(modules, column));
            auto verses = TRY(entry->db.read_verses(book, chapter));
            for (auto const& verse : verses) {
                auto back = TRY(map_between(modules, column, base, verse.reference));
                if (back.empty()) {
                    anchors.add(verse.reference, column);
                    continue;
                }
                // Chapters are read whole, so some verses may belong elsewhere in the base: while
                // chapter 9 is read, a column verse that maps back to 10:1 adds no row.
                for (auto& mapped : back)
                    if (mapped.book == reference.book && mapped.chapter == reference.chapter)
                        anchors.add(std::move(mapped), base);
            }
            // Moved only now, after the loop over the verses has ended.
            cache[{column, book, chapter}] = std::move(verses);
        }
    }

    std::vector<AlignedRow> rows;
    for (auto const& anchor : std::move(anchors).sorted()) {
        AlignedRow row{anchor.reference, anchor.origin, {}};
        bool any = false;
        for (auto const& column : columns) {
            // One anchor may map to several verses of a column; all of them gather in the one
            // cell.
            std::vector<ChapterVerse> taken;
            for (auto const& mapped :
                 TRY(map_between(modules, anchor.origin, column, anchor.reference))) {
                auto const* chapter =
                    TRY(cached_chapter(modules, cache, column, mapped.book, mapped.chapter));
                take_covering(*chapter, mapped, taken);
            }
            auto* entry = TRY(find(modules, column));
            any = any || !taken.empty();
            // A column without the verse keeps its place and carries a message, so cells stay in
            // the order asked.
            auto message =
                taken.empty() ? std::optional<std::string>(passage_missing_text) : std::nullopt;
            row.columns.push_back(
                {column, entry->module.metadata.title, std::move(taken), std::move(message)});
        }
        if (any)
            rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace tamsel
