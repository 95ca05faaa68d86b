#pragma once

#include <cstdint>
#include <string_view>

#include "base/result.h"
#include "engine/library/sqlite.h"

namespace tamsel::notes {

// One write transaction of the notes database ("BEGIN DEFERRED"). Rolled back when it goes
// without a successful commit, so a failure at any step leaves the stored notes unchanged.
class WriteTransaction {
  public:
    static Result<WriteTransaction> begin(sqlite::Database& db);

    WriteTransaction(WriteTransaction&& other) noexcept : m_db(other.m_db) { other.m_db = nullptr; }
    WriteTransaction& operator=(WriteTransaction&&) = delete;
    WriteTransaction(WriteTransaction const&) = delete;
    WriteTransaction& operator=(WriteTransaction const&) = delete;
    ~WriteTransaction();

    Result<void> commit();

  private:
    explicit WriteTransaction(sqlite::Database* db) : m_db(db) {}
    sqlite::Database* m_db;
};

// Writes one item row; the summary is made by the database from the body, so the two
// always agree. `sql` is an INSERT of (?1 id, ?2 revision, ?3 body).
Result<int> write_item_row(sqlite::Database& db, std::string_view sql, std::string_view id,
                           std::uint64_t revision, std::string_view body);

}  // namespace tamsel::notes
