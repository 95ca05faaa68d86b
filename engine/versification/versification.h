#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/result.h"
#include "engine/reference/verse_ref.h"

namespace tamsel {

class Versification;

// Schemes are shared read-only by every holder and by every thread.
using SharedVersification = std::shared_ptr<Versification const>;

// One verse-numbering scheme: which chapters and verses exist, which verses are left out,
// and how its verses correspond to the standard numbering. A scheme never changes after
// it is built.
class Versification {
  public:
    // Chapters by book code (bytes) and number, with the last verse of each.
    using LastVerses = std::map<std::pair<std::string, std::uint32_t>, std::uint32_t>;
    // For each verse named on the left of a mapping line, its standard verses in order of
    // first appearance, without repeats.
    using Mappings = std::map<VerseRef, std::vector<VerseRef>>;
    using Excluded = std::set<VerseRef>;

    Versification(std::string name, LastVerses last_verses, Mappings mappings, Excluded excluded);
    // The lookup indexes point into the tables' nodes, which a move leaves in place and a
    // copy would not.
    Versification(Versification const&) = delete;
    Versification& operator=(Versification const&) = delete;
    Versification(Versification&&) = default;
    Versification& operator=(Versification&&) = default;

    // The scheme of a module's versification text: one of the built-in codes (org, eng,
    // lxx, vul, rsc, rso, built once per process and then shared), or "vrs:" followed by a
    // whole numbering text (parsed on every call). Anything else fails with
    // "Unknown versification scheme: " and the text.
    static Result<SharedVersification> resolve(std::string_view text);

    // The code of a built-in scheme, or the whole "vrs:" text. Two schemes are the same
    // scheme exactly when their names are equal.
    std::string const& name() const { return m_name; }
    LastVerses const& last_verses() const { return m_last_verses; }
    Mappings const& mappings() const { return m_mappings; }
    Excluded const& excluded() const { return m_excluded; }

    // Whether the scheme has the verse: not excluded, and either named on the left of a
    // mapping line or inside its chapter's limit (verse 0 exists only as a mapping key).
    bool contains(VerseRef const& verse) const;

    // The verses of `target` that correspond to `verse` of this scheme, in VerseRef order
    // without repeats; empty when this scheme lacks the verse or the target has no
    // counterpart. Never fails.
    std::vector<VerseRef> map_verse(VerseRef const& verse, Versification const& target) const;

  private:
    // A verse number (book, chapter, verse) in a form that hashes cheaply. Book codes of a
    // numbering text have at most eight bytes, so one word holds them; a verse whose code
    // does not fit can be in no table.
    struct VerseNumber {
        std::uint64_t book;
        std::uint32_t chapter;
        std::uint32_t verse;
        bool operator==(VerseNumber const&) const = default;
    };
    struct VerseNumberHash {
        std::size_t operator()(VerseNumber const& number) const;
    };
    // A key of the mappings whose standard list names a verse number, with the part the
    // list gives it.
    struct Mention {
        VerseRef const* key;
        std::string_view part;
    };
    // What the tables say about one verse number, gathered so that a lookup is one hash
    // probe instead of several searches of ordered tables keyed by text.
    struct VerseSlot {
        // The mapping keys of this number in part order, each with its standard verses.
        std::vector<std::pair<std::string_view, std::vector<VerseRef> const*>> keys;
        std::vector<std::string_view> excluded_parts;
        // The inverse of the mappings: which keys name this number as a standard verse.
        std::vector<Mention> mentions;
    };

    static bool pack(std::string_view book, std::uint32_t chapter, std::uint32_t verse,
                     VerseNumber& out);
    VerseSlot const* slot_of(VerseRef const& verse) const;
    static std::vector<VerseRef> const* standards_of_key(VerseSlot const* slot,
                                                         std::string_view part);

    // The standard verses that `verse` of this scheme stands for.
    std::vector<VerseRef> standard_verses(VerseRef const& verse) const;
    // Adds to `out` the verses of this scheme that correspond to the standard verse.
    void collect_counterparts(VerseRef const& standard, std::vector<VerseRef>& out) const;

    // Constant after construction.
    std::string m_name;
    LastVerses m_last_verses;
    Mappings m_mappings;
    Excluded m_excluded;

    std::unordered_map<VerseNumber, std::uint32_t, VerseNumberHash> m_chapter_limits;
    std::unordered_map<VerseNumber, VerseSlot, VerseNumberHash> m_slots;
};

}  // namespace tamsel
