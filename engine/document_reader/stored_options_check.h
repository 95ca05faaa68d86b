#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

#include "base/result.h"
#include "engine/document_reader/options.h"
#include "engine/library/sqlite.h"

namespace tamsel::document_reader {

// Compares the library's stored options with the ones a read began with, before every page.
// The library's database stays open for the whole read: each check is a read transaction of
// its own, so it sees whatever the library has committed since the check before, without a
// fresh open, schema read and statement for every page. A database file put in place of the
// one opened is opened afresh; while there is none, there is nothing to compare. The stored
// text is read as options only when it changed since the last check.
class StoredOptionsCheck {
  public:
    // `cache` is the request's page cache root, whose parent folder holds the library's
    // database; `options` must outlive the check.
    StoredOptionsCheck(std::filesystem::path cache, Options const& options);

    // Nothing when the options are the same, or when no database or no stored options are
    // there; "Missing library folder" for a cache root without a parent; "Indexing settings
    // changed; reading paused at the last completed page" when they differ; else the
    // database's or the options reader's own message.
    Result<void> check();

  private:
    std::filesystem::path m_cache;
    Options const& m_options;
    std::optional<sqlite::Database> m_database;
    dev_t m_device = 0;  // the file that `m_database` has open
    ino_t m_inode = 0;
    std::optional<std::string> m_last_text;  // the stored text last read as options
    bool m_differs = false;                  // and whether those options differed
};

}  // namespace tamsel::document_reader
