#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

struct sqlite3;
struct sqlite3_stmt;

namespace tamsel::import {

// What all the queries of one source database may read together: a file from outside is
// finite once its views are refused, and these bounds, far above any real module, keep a
// damaged or hostile one from growing the import without end.
struct SourceReadBudget {
    static constexpr std::uint64_t row_limit = 20'000'000;
    static constexpr std::uint64_t byte_limit = std::uint64_t{4096} * 1024 * 1024;
    std::uint64_t rows = 0;
    std::uint64_t bytes = 0;
};

inline constexpr char const* too_many_rows_text = "Source database has more than 20000000 rows";
inline constexpr char const* too_many_bytes_text =
    "Source database holds more than 4096 MiB of text";

// A query over a source database; one row at a time.
class SourceQuery {
  public:
    enum class Type { Integer, Real, Text, Blob, Null };

    Result<void> bind_int64(int index, std::int64_t value);
    Result<bool> step();
    int column_count() const;
    std::string column_name(int column) const;
    Type type(int column) const;

    // The column as source text: valid UTF-8 text unchanged; "Locked, not opened" for a
    // blob, whose bytes are not looked at; "Missing source text" for any other value;
    // "Source text is not valid Unicode" (the fault as cause) for text that is not UTF-8.
    Result<std::string> source_text_column(int column) const;
    // Typed reads that fail with the database layer's kind of message for another type or
    // a value out of range.
    Result<std::int64_t> integer(int column) const;
    Result<std::uint64_t> unsigned_integer(int column) const;
    Result<std::uint32_t> u32(int column) const;
    // Text or blob bytes as text, invalid sequences replaced by U+FFFD; another value fails
    // with the database layer's kind of message.
    Result<std::string> lossy_text(int column) const;
    // The raw bytes of a text or blob value (empty for other values).
    std::string bytes(int column) const;
    // The database layer's kind of message for a value of the wrong type in this column.
    Error type_error(int column) const { return wrong_type(column); }
    // The value as text when it is text and valid UTF-8, else nothing.
    std::optional<std::string> text_if_text(int column) const;

  private:
    friend class SourceDatabase;
    struct Finalize {
        void operator()(sqlite3_stmt* statement) const;
    };
    SourceQuery(sqlite3* db, sqlite3_stmt* statement, SourceReadBudget* budget)
        : m_db(db), m_statement(statement), m_budget(budget) {}
    Error wrong_type(int column) const;
    Result<void> check_index(int column) const;

    sqlite3* m_db;
    std::unique_ptr<sqlite3_stmt, Finalize> m_statement;
    SourceReadBudget* m_budget;  // the database's
};

// A source file of another Bible program, opened read-only with untrusted schemas off and
// writes refused. A file that its publisher keeps locked (a "sqliteplus_license" object in
// any letter case) is refused with "Locked, not opened" before anything else is read. A view
// or a virtual table anywhere in the schema is refused with "Source table <name> is not a
// table": either could stand in for a table the importer reads and never end. Every row
// and every text or blob byte the queries give counts against one `SourceReadBudget`.
class SourceDatabase {
  public:
    enum class LockTest { AnyCase, None };
    // With LockTest::None the caller makes its own test of the schema.
    static Result<SourceDatabase> open(std::filesystem::path const& path,
                                       LockTest lock_test = LockTest::AnyCase);

    // The column names of a table in order; empty when the table does not exist. The name
    // is always one of the importers' constants.
    Result<std::vector<std::string>> table_columns(std::string_view table);
    Result<SourceQuery> query(std::string_view sql);

  private:
    struct Close {
        void operator()(sqlite3* db) const;
    };
    explicit SourceDatabase(sqlite3* db)
        : m_db(db), m_budget(std::make_unique<SourceReadBudget>()) {}
    Error last_error() const;
    Result<void> refuse_non_tables();

    std::unique_ptr<sqlite3, Close> m_db;
    std::unique_ptr<SourceReadBudget> m_budget;  // apart, so that queries outlive a move
};

// The code of a book numbered from 1 in the canonical list; "Unknown source book number"
// for 0 and numbers past its end.
Result<std::string> book_code_for_number(std::uint64_t number);

// Verse text with the inline tags of MySword and theWord (<FI>, <FR>, <FO>, <CM> and their
// closings) and HTML formatting, as stored markup. Never fails.
std::string theword_tags_to_markup(std::string_view text);

}  // namespace tamsel::import
