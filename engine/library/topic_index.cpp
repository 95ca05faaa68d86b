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

// Seen addresses are kept in a set: an entry may cite thousands of verses.
void add_targets(std::string_view target, std::vector<VerseRef>& verses, std::set<VerseRef>& seen) {
    auto parsed = ParsedReference::parse(target);
    if (!parsed)
        return;
    std::uint64_t first = parsed->verse.value_or(1);
    std::uint64_t last = first;
    if (parsed->end_verse)
        last = std::min<std::uint64_t>(*parsed->end_verse, first + max_range_extra_verses);
    for (std::uint64_t verse = first; verse <= last; ++verse) {
        VerseRef address{std::string(parsed->book), parsed->chapter,
                         static_cast<std::uint32_t>(verse), ""};
        if (seen.insert(address).second)
            verses.push_back(std::move(address));
    }
}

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

}  // namespace

std::vector<VerseRef> markup_ref_targets(std::string_view markup) {
    TargetCollector collector;
    std::vector<VerseRef> verses;
    // Markup that is not well-formed names nothing, even where it began well.
    if (!read_xml_content(markup, "root", collector))
        return verses;
    std::set<VerseRef> seen;
    for (auto const& target : collector.targets)
        add_targets(target, verses, seen);
    return verses;
}

Result<void> ModuleDb::topic_index() {
    if (m_topic_index)
        return {};
    TopicIndex index;
    auto statement = TRY(m_connection.prepare("SELECT key,markup FROM entries"));
    while (TRY(statement.step())) {
        index.keys.push_back(TRY(statement.text(0)));
        auto entry = index.keys.size() - 1;
        for (auto const& target : markup_ref_targets(TRY(statement.text(1)))) {
            auto book = book_position(target.book);
            if (!book)
                continue;
            VersePosition position{static_cast<std::uint16_t>(*book), target.chapter, target.verse};
            index.verses[position].push_back(entry);
        }
    }
    m_topic_index = std::move(index);
    return {};
}

}  // namespace tamsel
