// The open search indexes: each SearchIndex owns its connection while a search runs, and
// one opened for a module file goes back to a small pool of idle indexes afterwards, so that
// the next search of the same unchanged module finds its connection, its prepared
// statements, its page cache and its record runs ready.
#include <algorithm>
#include <optional>

#include "base/guarded.h"
#include "engine/search/open_indexes.h"
#include "platform/files.h"

namespace tamsel {

struct SearchIndex::State {
    sqlite::Database db;
    std::optional<std::vector<RecordRun>> runs;
    // The index file and the module stamp it was opened for; an empty path is never pooled.
    std::filesystem::path path;
    std::string stamp;
    // The index file's size and time when it was opened: a file replaced or removed since
    // is opened afresh, as if the index had never been idle.
    platform::FileStamp file;
};

namespace {

// Few modules are searched in turn; each idle index keeps at most its page cache.
constexpr std::size_t idle_limit = 4;

using IdleIndexes = std::vector<std::unique_ptr<SearchIndex::State>>;

Guarded<IdleIndexes>& idle_indexes() {
    static Guarded<IdleIndexes> idle;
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
    idle_indexes().with_lock_or_abort([&](IdleIndexes& idle) {
        std::erase_if(idle, [&](auto const& state) { return state->path == m_state->path; });
        idle.insert(idle.begin(), std::move(m_state));
        if (idle.size() > idle_limit)
            idle.resize(idle_limit);
    });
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
    return idle_indexes().with_lock_or_abort([&](IdleIndexes& idle) -> std::optional<SearchIndex> {
        auto found = std::find_if(idle.begin(), idle.end(),
                                  [&](auto const& state) { return state->path == path; });
        if (found == idle.end())
            return std::nullopt;
        auto state = std::move(*found);
        idle.erase(found);
        // An index opened for an older stamp answered for a module file that has changed.
        if (state->stamp != stamp)
            return std::nullopt;
        auto const file = platform::file_stamp(path);
        if (!file || file->size != state->file.size || file->modified != state->file.modified)
            return std::nullopt;
        return SearchIndex(std::move(state));
    });
}

SearchIndex poolable_index(sqlite::Database db, std::filesystem::path path, std::string stamp) {
    auto file = platform::file_stamp(path);
    if (!file)  // a file that cannot be looked at is not kept
        return SearchIndex(std::move(db));
    return SearchIndex(std::make_unique<SearchIndex::State>(
        SearchIndex::State{std::move(db), std::nullopt, std::move(path), std::move(stamp), *file}));
}

void drop_idle_indexes() {
    idle_indexes().with_lock_or_abort([](IdleIndexes& idle) { idle.clear(); });
}

}  // namespace tamsel
