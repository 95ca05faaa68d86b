#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "engine/library/sqlite.h"

namespace tamsel {

inline constexpr char const* search_cancelled_text = "Search cancelled";
inline constexpr char const* module_changed_text = "Module changed while indexing; search again";
inline constexpr char const* search_unsupported_text = "This source does not support search yet";

// The cancel flag of one search, shared with whoever may stop it, and its progress callback,
// which receives a count (records indexed, or matches counted).
using CancelFlag = std::atomic<bool>;
using SearchProgress = std::function<void(std::uint64_t)>;

// Passes a count to the progress callback; a caller that wants no progress may pass an
// empty one.
inline void report_progress(SearchProgress const& progress, std::uint64_t count) {
    if (progress)
        progress(count);
}

// The records that share one book and chapter, from `first_id` up to the next run's first
// id: records are numbered in the order of their book and chapter, so a whole index holds a
// few runs (a Bible one per chapter) and a match's book is that of the run holding its id.
struct RecordRun {
    std::int64_t first_id = 0;
    std::string book;
    std::int64_t chapter = 0;
};

// An open, read-only connection to one module's search index, with the record runs read
// from it on first use. One opened by `build_search_index` goes back to a small pool of idle
// indexes when it is dropped, with its prepared statements and runs, and the next build of
// the same unchanged module takes it from there instead of opening the file again.
class SearchIndex {
  public:
    struct State;
    explicit SearchIndex(sqlite::Database db);
    explicit SearchIndex(std::unique_ptr<State> state);
    SearchIndex(SearchIndex&&) noexcept;
    SearchIndex& operator=(SearchIndex&&) noexcept;
    ~SearchIndex();

    sqlite::Database& connection();
    // The record runs in id order, read from "records" on first use.
    Result<std::vector<RecordRun> const*> runs();
    // The ids of the records whose words match the full-text expression, in ascending order.
    // A set cancel flag stops the scan with "Search cancelled".
    Result<std::vector<std::int64_t>> match_ids(std::string const& expression,
                                                CancelFlag const& cancel);

  private:
    std::unique_ptr<State> m_state;
};

// The plain text of a stored markup fragment: every text node in document order, with one
// space where a `br` element stands. Note text is included; nothing else is added and white
// space is kept as it is. Fails with the XML reader's message.
Result<std::string> markup_search_text(std::string_view markup);
// The hex tokens of the Strong's numbers in the `strong` attributes of every `w` element, in
// document order, repeats kept; pieces that are no Strong's number are skipped.
Result<std::vector<std::string>> markup_strong_tokens(std::string_view markup);

// "search-" + the path hash + ".sqlite" in `folder`.
std::filesystem::path search_index_path(std::filesystem::path const& folder,
                                        std::string_view module_path);
// The stamp of the module file, ending in ":search-v1".
Result<std::string> search_index_stamp(std::string_view module_path);

// The search index of the module file `module_path` in `folder` (created with its parents):
// reused when its stamp matches the module file, else built in a temporary file beside it,
// with progress 0 at the start, every 500 records and at the end, and moved into place. A
// set cancel flag fails with "Search cancelled" at the start, before each record and after
// the build. No failure leaves a partial index or a temporary file, and an older index stays
// as it was.
Result<SearchIndex> build_search_index(std::string_view module_path,
                                       std::filesystem::path const& folder,
                                       CancelFlag const& cancel, SearchProgress const& progress);

}  // namespace tamsel
