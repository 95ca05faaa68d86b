// The open search indexes: each SearchIndex owns its connection while a search runs, and
// one opened for a module file becomes idle afterwards, ready for the next search of the
// same unchanged module.
#include "engine/search/open_indexes.h"

#include <sqlite3.h>

#include <algorithm>
#include <optional>

namespace tamsel {

namespace {

// Where the collecting function of one connection puts the ids of the statement running.
struct MatchSink {
    std::vector<std::int64_t>* ids = nullptr;
    CancelFlag const* cancel = nullptr;
};

constexpr char const* collect_function = "tamsel_collect_ids";

}  // namespace

struct SearchIndex::State {
    sqlite::Database db;
    std::optional<std::vector<RecordRun>> runs;
    // The collecting function is registered once per connection, with this sink as its data.
    std::unique_ptr<MatchSink> sink;
    // The index file, the module stamp it was opened for and the file's size and time then;
    // an empty path is never kept.
    std::filesystem::path path;
    std::string stamp;
    platform::FileStamp file;
};

namespace {

// Few modules are searched in turn; each idle index keeps at most its page cache.
IdleIndexes<SearchIndex::State>& idle_indexes() {
    static IdleIndexes<SearchIndex::State> idle(4);
    return idle;
}

// One step of the aggregate that collects the matches' ids: SQLite's own loop hands each id
// over, where stepping the statement row by row would cost a step and two column reads
// through the interface per match. A common word has tens of thousands of matches.
void collect_id(sqlite3_context* context, int, sqlite3_value** values) {
    auto const& sink = *static_cast<MatchSink*>(sqlite3_user_data(context));
    if (!sink.ids || (sink.cancel && sink.cancel->load())) {
        sqlite3_result_error(context, search_cancelled_text, -1);
        return;
    }
    sink.ids->push_back(sqlite3_value_int64(values[0]));
}

void finish_collect(sqlite3_context* context) {
    sqlite3_result_null(context);
}

Result<std::vector<RecordRun>> read_runs(sqlite::Database& db) {
    std::vector<RecordRun> runs;
    auto rows = TRY(db.prepare("SELECT id,book,chapter FROM records ORDER BY id"));
    while (TRY(rows.step())) {
        auto book = TRY(rows.text(1));
        auto const chapter = TRY(rows.int64(2));
        if (!runs.empty() && runs.back().book == book && runs.back().chapter == chapter)
            continue;
        runs.push_back(RecordRun{TRY(rows.int64(0)), std::move(book), chapter});
    }
    return runs;
}

}  // namespace

SearchIndex::SearchIndex(sqlite::Database db)
    : m_state(std::make_unique<State>(State{std::move(db), std::nullopt, nullptr, {}, {}, {}})) {}
SearchIndex::SearchIndex(std::unique_ptr<State> state) : m_state(std::move(state)) {}
SearchIndex::SearchIndex(SearchIndex&&) noexcept = default;

SearchIndex& SearchIndex::operator=(SearchIndex&& other) noexcept {
    if (this != &other) {
        SearchIndex old(std::move(*this));
        m_state = std::move(other.m_state);
    }
    return *this;
}

SearchIndex::~SearchIndex() {
    if (!m_state || m_state->path.empty())
        return;
    auto path = m_state->path;
    auto stamp = m_state->stamp;
    auto const file = m_state->file;
    idle_indexes().keep(std::move(path), std::move(stamp), file, std::move(m_state));
}

sqlite::Database& SearchIndex::connection() {
    return m_state->db;
}

Result<std::vector<RecordRun> const*> SearchIndex::runs() {
    if (!m_state->runs)
        m_state->runs = TRY(read_runs(m_state->db));
    return &*m_state->runs;
}

Result<std::vector<std::int64_t>> SearchIndex::match_ids(std::string const& expression,
                                                         CancelFlag const& cancel) {
    auto& state = *m_state;
    if (!state.sink) {
        auto sink = std::make_unique<MatchSink>();
        if (sqlite3_create_function_v2(state.db.handle(), collect_function, 1,
                                       SQLITE_UTF8 | SQLITE_DIRECTONLY, sink.get(), nullptr,
                                       collect_id, finish_collect, nullptr) != SQLITE_OK)
            return failure(state.db.last_error());
        state.sink = std::move(sink);
    }
    std::vector<std::int64_t> ids;
    state.sink->ids = &ids;
    state.sink->cancel = &cancel;
    auto const collected = [&]() -> Result<void> {
        auto collect = TRY(state.db.cached(
            "SELECT tamsel_collect_ids(rowid) FROM (SELECT rowid FROM words WHERE words MATCH ?)"));
        TRY(collect.bind_text(1, expression));
        return collect.run();
    }();
    *state.sink = MatchSink{};
    if (cancel.load())
        return failure(search_cancelled_text);
    TRY(collected);
    // The full-text table hands its matches over in rowid order; the aggregate promises none.
    if (!std::is_sorted(ids.begin(), ids.end()))
        std::sort(ids.begin(), ids.end());
    return ids;
}

std::optional<SearchIndex> take_idle_index(std::filesystem::path const& path,
                                           std::string const& stamp) {
    if (auto state = idle_indexes().take(path, stamp))
        return SearchIndex(std::move(state));
    return std::nullopt;
}

SearchIndex poolable_index(sqlite::Database db, std::filesystem::path path, std::string stamp) {
    auto file = platform::file_stamp(path);
    if (!file)  // a file that cannot be looked at is not kept
        return SearchIndex(std::move(db));
    return SearchIndex(std::make_unique<SearchIndex::State>(SearchIndex::State{
        std::move(db), std::nullopt, nullptr, std::move(path), std::move(stamp), *file}));
}

}  // namespace tamsel
