#include "engine/library/sqlite.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>

#include <sqlite3.h>

namespace tamsel::sqlite {

void CloseDatabase::operator()(sqlite3* db) const {
    int code = sqlite3_close(db);
    if (code != SQLITE_OK) {
        // Only a statement that outlived its connection gets here.
        std::fprintf(stderr, "sqlite3_close failed: %s\n", sqlite3_errstr(code));
        std::abort();
    }
}

void FinalizeStatement::operator()(sqlite3_stmt* statement) const {
    sqlite3_finalize(statement);
}

namespace {

char const* storage_class_name(int type) {
    switch (type) {
        case SQLITE_INTEGER:
            return "Integer";
        case SQLITE_FLOAT:
            return "Real";
        case SQLITE_TEXT:
            return "Text";
        case SQLITE_BLOB:
            return "Blob";
        default:
            return "Null";
    }
}

std::string column_label(sqlite3_stmt* statement, int column) {
    char const* name = sqlite3_column_name(statement, column);
    return "index: " + std::to_string(column) + ", name: " + (name ? name : "");
}

Error wrong_type(sqlite3_stmt* statement, int column) {
    return Error(std::string("Invalid column type ") +
                 storage_class_name(sqlite3_column_type(statement, column)) + " at " +
                 column_label(statement, column));
}

Error out_of_range(sqlite3_stmt* statement, int column, std::int64_t value) {
    return Error("Integer " + std::to_string(value) + " out of range at " +
                 column_label(statement, column));
}

// The query limit's clock is the steady clock read at the timer tick's resolution (a few
// milliseconds, nothing beside a limit of seconds): every step of every read starts it, and
// the coarse read costs a fraction of the precise one. On Linux the steady clock is
// CLOCK_MONOTONIC, whose coarse reading shares its origin and lags it by less than its
// resolution, which the deadline adds, so that no step is stopped before its time.
struct CoarseClock {
    std::chrono::nanoseconds lag{0};
    bool coarse = false;
};

CoarseClock const& coarse_clock() {
    static CoarseClock const clock = [] {
        CoarseClock found;
#ifdef CLOCK_MONOTONIC_COARSE
        timespec resolution{};
        if (clock_getres(CLOCK_MONOTONIC_COARSE, &resolution) == 0) {
            found.lag = std::chrono::seconds(resolution.tv_sec) +
                        std::chrono::nanoseconds(resolution.tv_nsec);
            found.coarse = true;
        }
#endif
        return found;
    }();
    return clock;
}

std::chrono::steady_clock::time_point coarse_now() {
#ifdef CLOCK_MONOTONIC_COARSE
    timespec now{};
    if (coarse_clock().coarse && clock_gettime(CLOCK_MONOTONIC_COARSE, &now) == 0)
        return std::chrono::steady_clock::time_point(
            std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec)));
#endif
    return std::chrono::steady_clock::now();
}

// Starts the clock for the next step, or the next batch or preparation.
void start_clock(QueryLimit* limit) {
    if (!limit)
        return;
    limit->deadline = coarse_now() + coarse_clock().lag + limit->allowed;
    limit->expired = false;
}

}  // namespace

Statement::Statement(Statement&& other) noexcept
    : m_db(other.m_db),
      m_statement(other.m_statement),
      m_borrowed(other.m_borrowed),
      m_limit(other.m_limit) {
    other.m_statement = nullptr;
}

Statement::~Statement() {
    if (!m_statement)
        return;
    if (m_borrowed) {
        sqlite3_reset(m_statement);
        sqlite3_clear_bindings(m_statement);
    } else {
        sqlite3_finalize(m_statement);
    }
}

Error Statement::last_error() const {
    return Error(sqlite3_errmsg(m_db));
}

Result<void> Statement::check_bind(int code) const {
    if (code != SQLITE_OK)
        return failure(last_error());
    return {};
}

Result<void> Statement::bind_null(int index) {
    return check_bind(sqlite3_bind_null(m_statement, index));
}

Result<void> Statement::bind_int64(int index, std::int64_t value) {
    return check_bind(sqlite3_bind_int64(m_statement, index, value));
}

Result<void> Statement::bind_text(int index, std::string_view value) {
    return check_bind(sqlite3_bind_text64(m_statement, index, value.data(), value.size(),
                                          SQLITE_TRANSIENT, SQLITE_UTF8));
}

Result<void> Statement::bind_text_unowned(int index, std::string_view value) {
    // A view of nothing has no address, which SQLite would take for NULL.
    return check_bind(sqlite3_bind_text64(m_statement, index, value.data() ? value.data() : "",
                                          value.size(), SQLITE_STATIC, SQLITE_UTF8));
}

Result<bool> Statement::step() {
    start_clock(m_limit);
    int code = sqlite3_step(m_statement);
    if (code == SQLITE_ROW)
        return true;
    if (code == SQLITE_DONE)
        return false;
    auto error = m_limit && m_limit->expired ? Error(query_too_long_text) : last_error();
    sqlite3_reset(m_statement);
    return failure(std::move(error));
}

Result<void> Statement::run() {
    while (TRY(step())) {
    }
    reset();
    return {};
}

void Statement::reset() {
    sqlite3_reset(m_statement);
}

bool Statement::is_null(int column) const {
    return sqlite3_column_type(m_statement, column) == SQLITE_NULL;
}

// The column reads ask for the column's value once and read its type, bytes and length from
// the value: each column call checks the statement and its memory again, and a chapter's
// rows make a dozen reads each.
Result<std::string> Statement::text(int column) const {
    auto* value = sqlite3_column_value(m_statement, column);
    if (sqlite3_value_type(value) != SQLITE_TEXT)
        return failure(wrong_type(m_statement, column));
    auto const* bytes = sqlite3_value_text(value);
    auto size = static_cast<std::size_t>(sqlite3_value_bytes(value));
    return std::string(reinterpret_cast<char const*>(bytes), size);
}

Result<std::int64_t> Statement::int64(int column) const {
    auto* value = sqlite3_column_value(m_statement, column);
    if (sqlite3_value_type(value) != SQLITE_INTEGER)
        return failure(wrong_type(m_statement, column));
    return static_cast<std::int64_t>(sqlite3_value_int64(value));
}

Result<std::uint32_t> Statement::u32(int column) const {
    auto value = TRY(int64(column));
    if (value < 0 || value > std::numeric_limits<std::uint32_t>::max())
        return failure(out_of_range(m_statement, column, value));
    return static_cast<std::uint32_t>(value);
}

Result<std::uint64_t> Statement::u64(int column) const {
    auto value = TRY(int64(column));
    if (value < 0)
        return failure(out_of_range(m_statement, column, value));
    return static_cast<std::uint64_t>(value);
}

Result<Database> Database::open(std::filesystem::path const& path, Access access) {
    // Every connection is used by one thread at a time (its statement cache has no lock of
    // its own, and its owners hand it on only under their own locks), so SQLite's
    // per-connection mutex would only be taken and released around every call: a chapter's
    // read makes a dozen calls a row.
    int flags = access == Access::ReadOnly ? SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX
                                           : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE |
                                                 SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
    sqlite3* raw = nullptr;
    int code = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
    // A handle comes back even on failure (unless memory ran out) and must be closed.
    DatabaseHandle db(raw);
    if (code != SQLITE_OK)
        return failure(raw ? sqlite3_errmsg(raw) : sqlite3_errstr(code));
    sqlite3_extended_result_codes(raw, 0);
    std::unique_ptr<QueryLimit> limit;
    if (access == Access::ReadOnly) {
        limit = std::make_unique<QueryLimit>();
        start_clock(limit.get());
        // Called every thousand virtual-machine steps; a non-zero answer interrupts the query.
        sqlite3_progress_handler(
            raw, 1000,
            +[](void* data) -> int {
                auto* clock = static_cast<QueryLimit*>(data);
                if (coarse_now() < clock->deadline)
                    return 0;
                clock->expired = true;
                return 1;
            },
            limit.get());
    }
    return Database(std::move(db), std::move(limit));
}

Error Database::last_error() const {
    return Error(sqlite3_errmsg(m_db.get()));
}

Result<void> Database::execute(std::string_view sql) {
    std::string text(sql);
    char* message = nullptr;
    start_clock(m_limit.get());
    int code = sqlite3_exec(m_db.get(), text.c_str(), nullptr, nullptr, &message);
    if (code != SQLITE_OK) {
        std::string error = m_limit && m_limit->expired ? std::string(query_too_long_text)
                            : message                   ? std::string(message)
                                                        : std::string(sqlite3_errstr(code));
        sqlite3_free(message);
        return failure(std::move(error));
    }
    return {};
}

Result<Statement> Database::prepare(std::string_view sql) {
    sqlite3_stmt* raw = nullptr;
    start_clock(m_limit.get());  // preparing may read the schema, which counts as a query
    int code =
        sqlite3_prepare_v2(m_db.get(), sql.data(), static_cast<int>(sql.size()), &raw, nullptr);
    if (code != SQLITE_OK) {
        sqlite3_finalize(raw);
        return failure(last_error());
    }
    return Statement(m_db.get(), raw, false, m_limit.get());
}

Result<Statement> Database::cached(std::string_view sql) {
    auto found = m_cache.find(sql);
    if (found == m_cache.end()) {
        sqlite3_stmt* raw = nullptr;
        start_clock(m_limit.get());
        int code = sqlite3_prepare_v3(m_db.get(), sql.data(), static_cast<int>(sql.size()),
                                      SQLITE_PREPARE_PERSISTENT, &raw, nullptr);
        if (code != SQLITE_OK) {
            sqlite3_finalize(raw);
            return failure(last_error());
        }
        found = m_cache.emplace(std::string(sql), StatementHandle(raw)).first;
    }
    return Statement(m_db.get(), found->second.get(), true, m_limit.get());
}

void Database::clear_cache() {
    m_cache.clear();
}

Result<Database::ReadTransaction> Database::read_transaction() {
    // Inside a transaction the caller already opened, the queries share its snapshot.
    if (!sqlite3_get_autocommit(m_db.get()))
        return ReadTransaction(nullptr);
    TRY(TRY(cached("BEGIN")).run());
    return ReadTransaction(this);
}

Database::ReadTransaction::~ReadTransaction() {
    if (!m_db)
        return;
    if (auto commit = m_db->cached("COMMIT"))
        (void)commit->run();
}

Result<Database::WriteTransaction> Database::write_transaction() {
    TRY(TRY(cached("BEGIN DEFERRED")).run());
    return WriteTransaction(this);
}

Database::WriteTransaction::~WriteTransaction() {
    // After a failed COMMIT the transaction may still be open; a rollback of one that
    // SQLite already ended is refused harmlessly.
    if (m_db && !sqlite3_get_autocommit(m_db->handle()))
        (void)m_db->execute("ROLLBACK");
}

Result<void> Database::WriteTransaction::commit() {
    TRY(TRY(m_db->cached("COMMIT")).run());
    m_db = nullptr;
    return {};
}

}  // namespace tamsel::sqlite
