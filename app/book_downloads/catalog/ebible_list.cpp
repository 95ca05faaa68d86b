#include "app/book_downloads/catalog/ebible_list.h"

#include <algorithm>
#include <array>

#include "app/book_downloads/catalog/csv_reader.h"
#include "base/text.h"

namespace tamsel::book_downloads {

namespace {

constexpr std::array<std::string_view, 6> required_columns{
    "translationId", "title", "languageCode", "Copyright", "downloadable", "Redistributable"};

// Positions of the columns by the first header cell of each name.
class Columns {
  public:
    explicit Columns(std::vector<std::string> const& header) : m_header(header) {}

    std::optional<std::size_t> position(std::string_view name) const {
        auto found = std::ranges::find(m_header, name);
        if (found == m_header.end())
            return std::nullopt;
        return static_cast<std::size_t>(found - m_header.begin());
    }

    // The row's value of a column; empty when the header has no such column.
    std::string_view value(std::vector<std::string> const& row, std::string_view name) const {
        auto at = position(name);
        if (!at || *at >= row.size())
            return {};
        return row[*at];
    }

  private:
    std::vector<std::string> const& m_header;
};

bool is_translation_id(std::string_view id) {
    return !id.empty() && std::ranges::all_of(id, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '-' || c == '_';
    });
}

}  // namespace

Result<Catalogue> parse_ebible_catalogue(std::string_view body, std::string_view site) {
    if (body.starts_with("\xEF\xBB\xBF"))
        body.remove_prefix(3);
    auto table = TRY(read_csv(body));
    Columns columns(table.header);
    bool complete = !table.header.empty() && std::ranges::all_of(required_columns, [&](auto name) {
        return columns.position(name).has_value();
    });
    if (!complete)
        return failure(std::string(ebible_source) + " changed its translation list");

    Catalogue entries;
    for (auto const& row : table.rows) {
        auto id = columns.value(row, "translationId");
        if (!is_translation_id(id) ||
            !equals_ignoring_ascii_case(columns.value(row, "downloadable"), "true") ||
            !equals_ignoring_ascii_case(columns.value(row, "Redistributable"), "true") ||
            trim(columns.value(row, "Copyright")).empty())
            continue;
        CatalogEntry entry;
        entry.id = "ebible-" + ascii_lowercase(id);
        entry.name = columns.value(row, "title");
        entry.language = columns.value(row, "languageCode");
        entry.direction = columns.value(row, "textDirection") == "rtl" ? "rtl" : "ltr";
        entry.kind = "bible";
        entry.source = ebible_source;
        entry.licence = std::string(columns.value(row, "Copyright")) + "\n" +
                        std::string(ebible_source) +
                        " catalogue: downloadable and redistributable. Full terms are retained "
                        "from the archive.";
        entry.url = std::string(site) + "/Scriptures/" + std::string(id) + "_usfm.zip";
        entry.size_note = "Size not supplied by source";
        entry.source_id = id;
        entry.version = columns.value(row, "UpdateDate");
        entries.push_back(std::move(entry));
    }
    if (entries.empty())
        return failure(std::string(ebible_source) +
                       " changed its list, or no free books were found");
    return entries;
}

}  // namespace tamsel::book_downloads
