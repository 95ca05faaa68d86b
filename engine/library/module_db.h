#pragma once

// ModuleDb is built by `open_module` in module_db.cpp; its members are defined in
// verse_reading.cpp (`read_verses`, `read_verse`) and topic_index.cpp (`topic_index`).

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "engine/library/chapter_verse.h"
#include "engine/library/commentary_ranges.h"
#include "engine/library/module_metadata.h"
#include "engine/library/sqlite.h"
#include "engine/reference/verse_ref.h"

namespace tamsel {

// The verse index of a topical module: which entries cite each verse. It is kept in three
// flat arrays (a large topical Bible cites some 30,000 verses 140,000 times, and the index
// stays in memory while the module is installed).
struct TopicIndex {
    std::vector<std::string> keys;  // every entry key, in the order the rows were read
    // Each cited (book position, chapter, verse) once, ascending.
    std::vector<VersePosition> verses;
    // The entries citing verses[i] are entries[starts[i]] up to entries[starts[i + 1]]: indexes
    // into keys, in entry order, each once. One more start than verses.
    std::vector<std::uint32_t> starts;
    std::vector<std::uint32_t> entries;

    // The indexes into keys of the entries citing the verse, in entry order; empty when none.
    std::span<std::uint32_t const> entries_citing(VersePosition const& verse) const;
};

// The short name of the built-in topical Bible. Modules of any kind that carry it (in any
// ASCII case) get a topic index too; it must match the built-in module's short name.
inline constexpr std::string_view builtin_topical_short_name = "nave";

inline constexpr char const* module_is_folder_text = "Module file is a folder";
inline constexpr char const* module_not_regular_text = "Module file is not a regular file";

// An open module file: its metadata, a read-only connection with its statement cache, and
// the caches later queries fill once. One thread uses it at a time; the connection closes
// when it goes. Built only by `open_module`.
class ModuleDb {
  public:
    ModuleDb(ModuleDb&&) noexcept = default;
    ModuleDb& operator=(ModuleDb&&) noexcept = default;
    ModuleDb(ModuleDb const&) = delete;
    ModuleDb& operator=(ModuleDb const&) = delete;

    ModuleMetadata const& metadata() const { return m_metadata; }
    sqlite::Database& connection() { return m_connection; }

    // The commentary ranges, unset until `commentary_for_passage` first lists them.
    std::optional<std::vector<CommentaryRange>>& commentary_range_cache() {
        return m_commentary_ranges;
    }

    // Builds the topic index unless it is built already. A query error or an unreadable row
    // fails the build and leaves the index unbuilt.
    Result<void> topic_index();
    // The built index, or nothing before `topic_index` has succeeded.
    TopicIndex const* built_topic_index() const {
        return m_topic_index ? &*m_topic_index : nullptr;
    }

    // The rows of a chapter, or with `verse` only the rows that cover that verse (a range row
    // included), by verse and then part. Every markup is validated again: a bad verse fails
    // with "Unsafe stored verse" and the validator's message as its cause, a bad note or
    // heading with the validator's message. A chapter or book the module lacks is an empty
    // list. No partial list is returned. The rows, notes and headings are read in one
    // snapshot (a read transaction of its own, unless one is open already). A chapter whose
    // every fragment passed is remembered until anything commits to the file, and its rows
    // are not checked again while the file is as it was.
    Result<std::vector<ChapterVerse>> read_verses(std::string_view book, std::uint32_t chapter,
                                                  std::optional<std::uint32_t> verse = {});
    // The rows covering the reference's verse; with a part, only the rows of that part.
    Result<std::vector<ChapterVerse>> read_verse(VerseRef const& reference);

  private:
    friend Result<ModuleDb> open_module(std::filesystem::path const& path);
    ModuleDb(ModuleMetadata metadata, sqlite::Database connection)
        : m_metadata(std::move(metadata)), m_connection(std::move(connection)) {}

    // Constant after opening.
    ModuleMetadata m_metadata;
    sqlite::Database m_connection;
    // Filled once, then unchanged: the file is read-only to the connection.
    std::optional<std::vector<CommentaryRange>> m_commentary_ranges;
    std::optional<TopicIndex> m_topic_index;
    // The chapters read whole whose every fragment passed the check, and SQLite's
    // data_version of the file when they were read: any commit to the file by another
    // connection or process changes it, and then the list is forgotten. The connection
    // itself writes nothing.
    std::optional<std::int64_t> m_checked_version;
    std::set<std::pair<std::string, std::uint32_t>, std::less<>> m_checked_chapters;
};

// Opens a module file strictly read-only and proves it: one metadata row of format version
// 1 that obeys the metadata rules and agrees with the file's folder and extension. A
// commentary's ranges are listed and a topical module's index is built before it is
// returned. On failure nothing stays open. What is not a regular file is refused before it
// is opened (`module_is_folder_text`, `module_not_regular_text`), and so is a file whose
// schema has a view, trigger or virtual table in the place of one of the format's tables;
// every query on the file is bounded by `sqlite::read_query_limit`.
Result<ModuleDb> open_module(std::filesystem::path const& path);

// The distinct verses named by the `target` of the `ref` elements of a markup fragment, each
// with an empty part. Markup that does not parse names nothing; targets that do not parse
// are skipped; a range gives at most 1001 verses.
std::vector<VerseRef> markup_ref_targets(std::string_view markup);

// The first verse of the module (its first verse row, else its first commentary row), or
// nothing for a module with neither.
Result<std::optional<VerseRef>> first_module_verse(ModuleDb& db);

}  // namespace tamsel
