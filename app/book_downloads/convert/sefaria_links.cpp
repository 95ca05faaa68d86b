/*
 * Adds cross references to a module's keyed entries from a JSON list of links. Each link's anchor
 * is looked up in a sorted index of entry keys, first as a key or key prefix and then as a written
 * range, which gives a span of positions; its target becomes one `ref` element appended to the
 * entries of that span. Links of an unexpected shape fail the whole operation, while links whose
 * target or anchor cannot be placed are skipped. Only `content.entries` is indexed, so verses and
 * commentary are left alone.
 */
#include "app/book_downloads/convert/sefaria_links.h"

#include <set>
#include <string>

#include "app/book_downloads/convert/sefaria_text.h"
#include "base/digest.h"
#include "base/json.h"
#include "engine/reference/parsed_reference.h"
#include "platform/files.h"

namespace tamsel::book_downloads {
namespace {

constexpr std::string_view changed_links_text = "Sefaria changed its verse links";
constexpr std::string_view too_many_links_text = "Sefaria returned too many verse links";
constexpr std::string_view changed_addresses_text = "Sefaria changed its verse-link addresses";
constexpr std::string_view changed_targets_text = "Sefaria changed its verse-link targets";
constexpr std::string_view wide_link_text = "A Sefaria link covers too many entries";
constexpr std::string_view too_many_associations_text =
    "The book has too many verse-link associations";

using Range = std::pair<std::size_t, std::size_t>;

// An anchor that names a range of places, "Title 1:5-2:3", "Title 1:2-4" or "Title 1-3":
// the first entry of its start to the last entry of its end.
std::optional<Range> find_anchor_range(EntryIndex const& index, std::string_view anchor) {
    // The last dash is taken and a digit must follow it, so a hyphen inside a title, as in "A-B
    // 1:2", is not read as a range.
    auto const dash = anchor.rfind('-');
    if (dash == anchor.npos)
        return std::nullopt;
    auto const after = anchor.substr(dash + 1);
    if (after.empty() || after[0] < '0' || after[0] > '9')
        return std::nullopt;
    auto const start = anchor.substr(0, dash);
    std::string end;
    auto const last_space = start.rfind(' ');
    // A bare number after a start with a colon replaces only the last part: "Title 1:2-4" ends at
    // "Title 1:4".
    if (after.find(':') == after.npos && start.find(':') != start.npos) {
        end = std::string(start.substr(0, start.rfind(':'))) + ':' + std::string(after);
    } else {
        // Otherwise the end replaces everything after the title: "Title 1:5-2:3" ends at "Title
        // 2:3" and "Title 1-3" at "Title 3".
        if (last_space == start.npos)
            return std::nullopt;
        end = std::string(start.substr(0, last_space)) + ' ' + std::string(after);
    }
    auto const first = find_entry_range(index, start);
    auto const last = find_entry_range(index, end);
    if (!first || !last)
        return std::nullopt;
    // Each side may itself cover several entries, so "Title 1-3" runs from the first entry under 1
    // to the last under 3. A range written backwards gives first > last, which the caller must
    // check.
    return Range{first->first, last->second};
}

}  // namespace

// The index views the key strings, so entries must not be added, removed or rekeyed while it is in
// use; changing their markup does no harm.
EntryIndex build_entry_index(ModuleContent const& content) {
    EntryIndex index;
    for (std::size_t position = 0; position < content.entries.size(); ++position)
        index.insert_or_assign(content.entries[position].key, position);
    return index;
}

std::optional<std::pair<std::size_t, std::size_t>> find_entry_range(EntryIndex const& index,
                                                                    std::string_view anchor) {
    if (auto const found = index.find(anchor); found != index.end())
        return Range{found->second, found->second};
    // The colon keeps "Title 1" from also matching "Title 10:1".
    auto const prefix = std::string(anchor) + ':';
    std::optional<Range> range;
    for (auto at = index.lower_bound(prefix); at != index.end() && at->first.starts_with(prefix);
         ++at) {
        if (!range)
            range = Range{at->second, at->second};
        // Keys are in byte order, where "Title 1:10" comes before "Title 1:2", so the smallest and
        // largest positions have to be sought over all matches.
        range->first = std::min(range->first, at->second);
        range->second = std::max(range->second, at->second);
    }
    return range;
}

// Elements are appended to the content as the links are read, so a failure part way leaves the
// earlier ones in place.
Result<void> apply_verse_links_text(ModuleContent& content, CatalogEntry const& entry,
                                    std::string_view links) {
    auto parsed = json::parse(links);
    if (!parsed)
        return failure(parsed.error().with_context(std::string(changed_links_text)));
    auto const& list = *parsed;
    if (!list.is_array())
        return failure(std::string(changed_links_text));
    if (list.size() > sefaria_link_limit)
        return failure(std::string(too_many_links_text));

    auto const index = build_entry_index(content);
    std::set<std::pair<std::size_t, std::string>> associations;
    for (auto const& link : list) {
        if (!link.is_object() || !link.contains("anchorRef") || !link["anchorRef"].is_string())
            return failure(std::string(changed_addresses_text));
        std::string const* written = nullptr;
        // "ref" is preferred; "sourceRef" serves when "ref" is absent or not a string.
        for (auto const* key : {"ref", "sourceRef"}) {
            if (auto const found = link.find(key); found != link.end() && found->is_string()) {
                written = &found->get_ref<std::string const&>();
                break;
            }
        }
        if (!written)
            return failure(std::string(changed_targets_text));
        auto const reference = ParsedReference::parse(sefaria_reference_text(*written));
        if (!reference)
            continue;
        auto const& anchor = link["anchorRef"].get_ref<std::string const&>();
        auto range = find_entry_range(index, anchor);
        if (!range)
            range = find_anchor_range(index, anchor);
        if (!range)
            continue;
        // The order is tested first because the unsigned subtraction would wrap. The difference is
        // one less than the number of entries: positions 5 to 10005 are 10,001 entries and pass, 5
        // to 10006 fail.
        if (range->second < range->first || range->second - range->first >= sefaria_link_span_limit)
            return failure(std::string(wide_link_text));
        auto target = sefaria_target_text(reference->book, reference->chapter, reference->verse);
        if (reference->end_verse)
            target += '-' + std::to_string(*reference->end_verse);
        auto const element = sefaria_ref_element(target, *written);
        for (auto position = range->first; position <= range->second; ++position) {
            // A second link with the same target at the same entry adds nothing, so the wording of
            // the first one stays.
            if (!associations.emplace(position, target).second)
                continue;
            if (associations.size() > sefaria_association_limit)
                return failure(std::string(too_many_associations_text));
            content.entries[position].markup += element;
        }
    }
    content.metadata.source +=
        "; verse links: " + entry.links_url.value_or("") + "; links sha256=" + sha256_hex(links);
    content.metadata.licence += "\nVerse links: Sefaria, Creative Commons Attribution (" +
                                std::string(creative_commons_by_address) + ").";
    return {};
}

Result<void> apply_verse_links(ModuleContent& content, CatalogEntry const& entry,
                               std::filesystem::path const& book_file) {
    auto links_file = book_file;
    // Only the last extension is replaced: "book.json" becomes "book.links.json".
    links_file.replace_extension("links.json");
    auto const links = TRY(platform::read_file(links_file));
    return apply_verse_links_text(content, entry, links);
}

}  // namespace tamsel::book_downloads
