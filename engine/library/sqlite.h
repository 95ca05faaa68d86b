#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

struct sqlite3;
struct sqlite3_stmt;

namespace tamsel::sqlite {

struct CloseDatabase {
    void operator()(sqlite3* db) const;  // sqlite3_close; a live statement is a bug
};
struct FinalizeStatement {
    void operator()(sqlite3_stmt* statement) const;
};
using DatabaseHandle = std::unique_ptr<sqlite3, CloseDatabase>;
using StatementHandle = std::unique_ptr<sqlite3_stmt, FinalizeStatement>;

// How long one step of a query (or one batch of `execute`) may run on a read-only
// connection, whose file comes from outside: a file can be made so that a query on it never
// ends (a recursive view, an enormous row count), and the catalogue's lock may be held while
// it runs. A whole chapter or a module's book list reads in milliseconds; past this the
// query stops with `query_too_long_text`.
inline constexpr std::chrono::milliseconds read_query_limit{2000};
inline constexpr char const* query_too_long_text =
    "Query stopped after running longer than 2 seconds";
// The same bound while one pass reads a whole module for an index: its first step sorts every
// row, which for a large module, or on a loaded machine, takes longer than a reader's step.
inline constexpr std::chrono::milliseconds bulk_read_limit{60000};

// The deadline of the step running on a read-only connection, checked by SQLite's progress
// handler. Held on the heap, so that it stays put when the connection moves.
struct QueryLimit {
    std::chrono::steady_clock::time_point deadline;
    std::chrono::milliseconds allowed = read_query_limit;
    bool expired = false;
};

// One prepared statement. It either owns its handle (finalised when it goes) or borrows one
// from a connection's statement cache (reset and cleared when it goes, ready for the next
// borrower). Either way the connection must outlive it.
class Statement {
  public:
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&&) = delete;
    Statement(Statement const&) = delete;
    Statement& operator=(Statement const&) = delete;
    ~Statement();

    // Parameters count from 1, as in SQL's ?1. Texts are copied into the statement.
    Result<void> bind_null(int index);
    Result<void> bind_int64(int index, std::int64_t value);
    Result<void> bind_text(int index, std::string_view value);
    // The same without the copy, for bulk writes: the text must stay alive and unchanged
    // until the parameter is bound again or the statement goes.
    Result<void> bind_text_unowned(int index, std::string_view value);

    // Runs to the next row: true when a row is ready, false when the statement is done.
    Result<bool> step();
    // Runs a statement that returns no rows (or ignores them), then resets it.
    Result<void> run();
    void reset();

    // Typed column reads. A value of another storage class, or a number outside the
    // type's range, fails with a message naming the column.
    Result<std::string> text(int column) const;
    Result<std::int64_t> int64(int column) const;
    Result<std::uint32_t> u32(int column) const;
    Result<std::uint64_t> u64(int column) const;
    bool is_null(int column) const;

  private:
    friend class Database;
    Statement(sqlite3* db, sqlite3_stmt* statement, bool borrowed, QueryLimit* limit)
        : m_db(db), m_statement(statement), m_borrowed(borrowed), m_limit(limit) {}
    Error last_error() const;
    Result<void> check_bind(int code) const;

    sqlite3* m_db;
    sqlite3_stmt* m_statement;
    bool m_borrowed;
    QueryLimit* m_limit;  // the connection's, for read-only connections; else null
};

// One SQLite connection with a cache of prepared statements keyed by their SQL text.
class Database {
  public:
    enum class Access {
        ReadOnly,        // an existing file, plain path, nothing created; every step bounded
                         // by `read_query_limit`
        CreateWritable,  // read-write, created when missing, URIs allowed, no connection mutex
    };
    static Result<Database> open(std::filesystem::path const& path, Access access);

    Database(Database&&) noexcept = default;
    // The old connection's cached statements are finalised before it closes: a connection
    // closed with live statements is refused, which ends the program.
    Database& operator=(Database&& other) noexcept {
        if (this != &other) {
            clear_cache();
            m_db = std::move(other.m_db);
            m_cache = std::move(other.m_cache);
            m_limit = std::move(other.m_limit);
        }
        return *this;
    }
    Database(Database const&) = delete;
    Database& operator=(Database const&) = delete;
    ~Database() = default;

    // Runs a batch of statements, stopping at the first failure.
    Result<void> execute(std::string_view sql);
    // A fresh statement that belongs to the caller.
    Result<Statement> prepare(std::string_view sql);
    // A statement from the cache, prepared on first use. Only one borrower of the same SQL
    // may be alive at a time.
    Result<Statement> cached(std::string_view sql);
    // Finalises the cached statements, as a connection must before it closes.
    void clear_cache();

    // Holds one read transaction until it goes, so that several queries share one snapshot
    // and one file lock. Ends with COMMIT, which cannot fail for a transaction that read.
    // Inside a transaction that is open already it does nothing.
    class ReadTransaction {
      public:
        ReadTransaction(ReadTransaction const&) = delete;
        ReadTransaction& operator=(ReadTransaction const&) = delete;
        ReadTransaction(ReadTransaction&& other) noexcept : m_db(other.m_db) {
            other.m_db = nullptr;
        }
        ~ReadTransaction();

      private:
        friend class Database;
        explicit ReadTransaction(Database* db) : m_db(db) {}
        Database* m_db;
    };
    Result<ReadTransaction> read_transaction();

    // One write transaction ("BEGIN DEFERRED"). Rolled back when it goes without a successful
    // commit, so a failure at any step leaves the file as it was.
    class WriteTransaction {
      public:
        WriteTransaction(WriteTransaction const&) = delete;
        WriteTransaction& operator=(WriteTransaction const&) = delete;
        WriteTransaction(WriteTransaction&& other) noexcept : m_db(other.m_db) {
            other.m_db = nullptr;
        }
        ~WriteTransaction();

        // Ends the transaction with COMMIT; on failure the transaction is rolled back when
        // this object goes.
        Result<void> commit();

      private:
        friend class Database;
        explicit WriteTransaction(Database* db) : m_db(db) {}
        Database* m_db;
    };
    Result<WriteTransaction> write_transaction();

    // While the guard lives, each step of a read-only connection may run for `limit` in
    // place of `read_query_limit`; a writable connection has no bound to change.
    class LongerSteps {
      public:
        LongerSteps(LongerSteps const&) = delete;
        LongerSteps& operator=(LongerSteps const&) = delete;
        ~LongerSteps() {
            if (m_limit)
                m_limit->allowed = m_before;
        }

      private:
        friend class Database;
        explicit LongerSteps(QueryLimit* limit, std::chrono::milliseconds allowed)
            : m_limit(limit), m_before(limit ? limit->allowed : allowed) {
            if (m_limit)
                m_limit->allowed = allowed;
        }
        QueryLimit* m_limit;
        std::chrono::milliseconds m_before;
    };
    [[nodiscard]] LongerSteps allow_longer_steps(std::chrono::milliseconds limit) {
        return LongerSteps(m_limit.get(), limit);
    }

    sqlite3* handle() const { return m_db.get(); }
    // The connection's last error message.
    Error last_error() const;

  private:
    Database(DatabaseHandle db, std::unique_ptr<QueryLimit> limit)
        : m_db(std::move(db)), m_limit(std::move(limit)) {}

    DatabaseHandle m_db;  // declared first, so it is closed after the cached statements
    std::map<std::string, StatementHandle, std::less<>> m_cache;
    std::unique_ptr<QueryLimit> m_limit;  // read-only connections only
};

// The message used when a single-row query finds nothing.
inline constexpr char const* no_rows_text = "Query returned no rows";

}  // namespace tamsel::sqlite
