/*
 * Maps verses between numbering schemes through a shared standard numbering. The constructor turns
 * the ordered tables into two hash indexes keyed by packed verse numbers, and the lookups read
 * only those. map_verse first asks this scheme which standard verses a verse stands for, then asks
 * the target which of its own verses stand for each of them. The indexes hold pointers and string
 * views into the tables, so the tables must stay unchanged once the indexes are built.
 */
#include "engine/versification/versification.h"

#include <algorithm>
#include <cstring>

#include "engine/versification/builtin_schemes.h"
#include "engine/versification/numbering_text.h"

namespace tamsel {

namespace {

constexpr std::string_view numbering_prefix = "vrs:";

}  // namespace

std::size_t Versification::VerseNumberHash::operator()(VerseNumber const& number) const {
    // The final mix of splitmix64 over the three fields folded together.
    std::uint64_t value = number.book ^ ((std::uint64_t(number.chapter) << 32 | number.verse) *
                                         0x9E3779B97F4A7C15ull);
    value = (value ^ (value >> 30)) * 0xBF58476D1CE4E5B9ull;
    value = (value ^ (value >> 27)) * 0x94D049BB133111EBull;
    return std::size_t(value ^ (value >> 31));
}

bool Versification::pack(std::string_view book, std::uint32_t chapter, std::uint32_t verse,
                         VerseNumber& out) {
    // The copy below would overrun the eight-byte word with a longer code. A zero byte is refused
    // because short codes are padded with zeros, so "GEN" and "GEN" plus a zero byte would pack
    // alike.
    if (book.size() > max_numbering_book_code_bytes || book.find('\0') != std::string_view::npos)
        return false;
    out = {0, chapter, verse};
    std::memcpy(&out.book, book.data(), book.size());
    return true;
}

Versification::Versification(std::string name, LastVerses last_verses, Mappings mappings,
                             Excluded excluded)
    : m_name(std::move(name)),
      m_last_verses(std::move(last_verses)),
      m_mappings(std::move(mappings)),
      m_excluded(std::move(excluded)) {
    // Every code in the tables was checked by the reader, so each one packs.
    VerseNumber number{};
    m_chapter_limits.reserve(m_last_verses.size());
    m_slots.reserve(m_mappings.size() + m_excluded.size());
    // Limits are filed under verse 0 of their chapter, the key that contains() rebuilds when it
    // looks one up.
    for (auto const& [chapter, last_verse] : m_last_verses) {
        if (pack(chapter.first, chapter.second, 0, number))
            m_chapter_limits.emplace(number, last_verse);
    }
    for (auto const& [key, standards] : m_mappings) {
        if (pack(key.book, key.chapter, key.verse, number))
            m_slots[number].keys.emplace_back(key.part, &standards);
        // Each mapping is entered in both directions. If 3:1 stands for standard 3:0, slot 3:1
        // gets the key and slot 3:0 gets a mention of it, even when 3:0 is no key itself.
        for (auto const& standard : standards) {
            if (pack(standard.book, standard.chapter, standard.verse, number))
                m_slots[number].mentions.push_back({&key, standard.part});
        }
    }
    for (auto const& verse : m_excluded) {
        if (pack(verse.book, verse.chapter, verse.verse, number))
            m_slots[number].excluded_parts.push_back(verse.part);
    }
}

Result<SharedVersification> Versification::resolve(std::string_view text) {
    if (text.starts_with(numbering_prefix)) {
        // The name keeps the prefix and the whole text, so map_verse can tell equal numbering
        // texts by their names alone.
        auto scheme =
            TRY(parse_numbering_file(std::string(text), text.substr(numbering_prefix.size())));
        return std::make_shared<Versification const>(std::move(scheme));
    }
    if (auto builtin = load_builtin_scheme(text))
        return builtin;
    return failure("Unknown versification scheme: " + std::string(text));
}

Versification::VerseSlot const* Versification::slot_of(VerseRef const& verse) const {
    VerseNumber number{};
    if (!pack(verse.book, verse.chapter, verse.verse, number))
        return nullptr;
    auto found = m_slots.find(number);
    return found == m_slots.end() ? nullptr : &found->second;
}

std::vector<VerseRef> const* Versification::standards_of_key(VerseSlot const* slot,
                                                             std::string_view part) {
    if (!slot)
        return nullptr;
    for (auto const& [key_part, standards] : slot->keys) {
        if (key_part == part)
            return standards;
    }
    return nullptr;
}

bool Versification::contains(VerseRef const& verse) const {
    VerseNumber number{};
    if (!pack(verse.book, verse.chapter, verse.verse, number))
        return false;
    if (auto slot = slot_of(verse)) {
        // Exclusion comes before the mapping keys, so an excluded verse is absent even when a
        // mapping line names it. Parts are compared exactly: excluding 5 does not exclude 5a.
        if (std::find(slot->excluded_parts.begin(), slot->excluded_parts.end(), verse.part) !=
            slot->excluded_parts.end())
            return false;
        if (standards_of_key(slot, verse.part))
            return true;
    }
    // The limit looks at the number alone, so with a last verse of 10 both 5 and 5a exist, while
    // verse 0 does not pass.
    number.verse = 0;
    auto limit = m_chapter_limits.find(number);
    return limit != m_chapter_limits.end() && verse.verse >= 1 && verse.verse <= limit->second;
}

std::vector<VerseRef> Versification::standard_verses(VerseRef const& verse) const {
    auto slot = slot_of(verse);
    // A key found with an empty list is still an answer: the verse stands for no standard verse,
    // and the fallbacks below are not tried.
    if (auto standards = standards_of_key(slot, verse.part))
        return *standards;
    // A part without a mapping of its own takes that of the undivided verse: 3b uses the list of
    // 3.
    if (!verse.part.empty()) {
        if (auto standards = standards_of_key(slot, ""))
            return *standards;
    }
    // The parts of a divided verse stand together for the undivided verse.
    std::vector<VerseRef> joined;
    if (slot) {
        for (auto const& [part, standards] : slot->keys)
            joined.insert(joined.end(), standards->begin(), standards->end());
    }
    if (!joined.empty())
        return joined;
    // With no mapping to go by, the verse counts as its own standard verse.
    return {verse};
}

void Versification::collect_counterparts(VerseRef const& standard,
                                         std::vector<VerseRef>& out) const {
    auto slot = slot_of(standard);
    bool matched = false;
    if (slot) {
        for (auto const& mention : slot->mentions) {
            // A standard verse without a part matches every part of that verse number.
            if (!standard.part.empty() && mention.part != standard.part)
                continue;
            // Set before the existence check, so a verse mentioned only by an excluded key gets no
            // counterpart instead of falling back to its own number.
            matched = true;
            if (contains(*mention.key))
                out.push_back(*mention.key);
        }
    }
    // The standard verse keeps its number only if no key claims it and it is not a key here. If
    // 3:1 is a key for standard 3:0, its number is taken, so standard 3:1 does not land on it.
    if (!matched && !standards_of_key(slot, standard.part) && contains(standard))
        out.push_back(standard);
}

std::vector<VerseRef> Versification::map_verse(VerseRef const& verse,
                                               Versification const& target) const {
    // Checked before the shortcut for equal names, so a verse this scheme lacks does not map even
    // to itself.
    if (!contains(verse))
        return {};
    if (m_name == target.m_name)
        return {verse};
    std::vector<VerseRef> result;
    // For example, if 3:2 here stands for standard 3:1 and the target has no mapping touching 3:1,
    // the result is 3:1, provided the target has that verse.
    for (auto const& standard : standard_verses(verse))
        target.collect_counterparts(standard, result);
    // Two standard verses can lead to the same target verse, and unique() drops only neighbours,
    // so the sort has to come first.
    std::sort(result.begin(), result.end());
    result.erase(std::unique(result.begin(), result.end()), result.end());
    return result;
}

}  // namespace tamsel
