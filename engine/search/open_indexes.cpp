// The open search indexes: each SearchIndex owns its connection while a search runs, and
// one opened for a module file becomes idle afterwards, ready for the next search of the
// same unchanged module.
#include "engine/search/open_indexes.h"

#include <optional>

namespace tamsel {

struct SearchIndex::State {
    sqlite::Database db;
    std::optional<std::vector<RecordRun>> runs;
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
    : m_state(std::make_unique<State>(State{std::move(db), std::nullopt, {}, {}, {}})) {}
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
    return SearchIndex(std::make_unique<SearchIndex::State>(
        SearchIndex::State{std::move(db), std::nullopt, std::move(path), std::move(stamp), *file}));
}

}  // namespace tamsel
