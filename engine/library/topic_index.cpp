#include <algorithm>
#include <set>

#include "engine/library/module_db.h"
#include "engine/markup/xml_content.h"
#include "engine/reference/books.h"
#include "engine/reference/parsed_reference.h"

namespace tamsel {

namespace {

// A range names at most this many verses past its first, so a target such as GEN 1:1-999999
// cannot flood the index.
constexpr std::uint64_t max_range_extra_verses = 1000;

// Collects the target of every ref element, in document order.
class TargetCollector : public XmlContentHandler {
  public:
    void start_element(std::string_view local_name, bool,
                       std::span<XmlAttribute const> attributes) override {
        if (local_name != "ref")
            return;
        for (auto const& attribute : attributes) {
            if (attribute.local_name == "target" && !attribute.prefixed) {
                targets.emplace_back(attribute.value);
                return;
            }
        }
    }
    void end_element(std::string_view) override {}
    void text(std::string_view) override {}

    std::vector<std::string> targets;
};

// The verses one ref target names: its book code, chapter and first and last verse.
struct TargetRange {
    std::string book;
    std::uint32_t chapter = 0;
    std::uint64_t first = 0;
    std::uint64_t last = 0;
};

// The ranges that the ref elements of well-formed markup name, in document order. Markup
// that is not well-formed names nothing, even where it began well.
std::vector<TargetRange> target_ranges(std::string_view markup) {
    TargetCollector collector;
    std::vector<TargetRange> ranges;
    if (!read_xml_content(markup, "root", collector))
        return ranges;
    for (auto const& target : collector.targets) {
        auto parsed = ParsedReference::parse(target);
        if (!parsed)
            continue;
        std::uint64_t const first = parsed->verse.value_or(1);
        std::uint64_t last = first;
        if (parsed->end_verse)
            last = std::min<std::uint64_t>(*parsed->end_verse, first + max_range_extra_verses);
        ranges.push_back({std::move(parsed->book), parsed->chapter, first, last});
    }
    return ranges;
}

}  // namespace

std::vector<VerseRef> markup_ref_targets(std::string_view markup) {
    std::vector<VerseRef> verses;
    // Seen addresses are kept in a set: an entry may cite thousands of verses.
    std::set<VerseRef> seen;
    for (auto const& range : target_ranges(markup)) {
        for (std::uint64_t verse = range.first; verse <= range.last; ++verse) {
            VerseRef address{range.book, range.chapter, static_cast<std::uint32_t>(verse), ""};
            if (seen.insert(address).second)
                verses.push_back(std::move(address));
        }
    }
    return verses;
}

std::span<std::uint32_t const> TopicIndex::entries_citing(VersePosition const& verse) const {
    auto const found = std::ranges::lower_bound(verses, verse);
    if (found == verses.end() || *found != verse)
        return {};
    auto const at = static_cast<std::size_t>(found - verses.begin());
    return std::span(entries).subspan(starts[at], starts[at + 1] - starts[at]);
}

Result<void> ModuleDb::topic_index() {
    if (m_topic_index)
        return {};
    TopicIndex index;
    // Every citation of a verse by an entry, gathered first and sorted once: the arrays are
    // then filled in order, with each entry once per verse and the entries in row order. A
    // large topical Bible cites some 140,000 verses, and this is read when the module is
    // opened. Entry numbers fit 32 bits: a file holds far fewer rows than that.
    std::vector<std::pair<VersePosition, std::uint32_t>> citations;
    auto statement = TRY(m_connection.prepare("SELECT key,markup FROM entries"));
    while (TRY(statement.step())) {
        index.keys.push_back(TRY(statement.text(0)));
        auto const entry = static_cast<std::uint32_t>(index.keys.size() - 1);
        for (auto const& range : target_ranges(TRY(statement.text(1)))) {
            auto book = book_position(range.book);
            if (!book)
                continue;
            for (std::uint64_t verse = range.first; verse <= range.last; ++verse)
                citations.emplace_back(
                    VersePosition{static_cast<std::uint16_t>(*book), range.chapter,
                                  static_cast<std::uint32_t>(verse)},
                    entry);
        }
    }
    std::ranges::sort(citations);
    auto const cited = std::ranges::unique(citations);
    citations.erase(cited.begin(), cited.end());
    index.entries.reserve(citations.size());
    for (auto const& [position, entry] : citations) {
        if (index.verses.empty() || index.verses.back() != position) {
            index.verses.push_back(position);
            index.starts.push_back(static_cast<std::uint32_t>(index.entries.size()));
        }
        index.entries.push_back(entry);
    }
    index.starts.push_back(static_cast<std::uint32_t>(index.entries.size()));
    index.keys.shrink_to_fit();
    index.verses.shrink_to_fit();
    index.starts.shrink_to_fit();
    m_topic_index = std::move(index);
    return {};
}

}  // namespace tamsel
