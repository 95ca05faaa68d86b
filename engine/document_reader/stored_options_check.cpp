/*
 * Decides before a page whether reading may go on, by comparing the stored settings row with the
 * options given at construction. The connection, the file's identity, the last text and the
 * verdict are kept from one check to the next.
 */
#include "engine/document_reader/stored_options_check.h"

#include <sqlite3.h>
#include <sys/stat.h>

namespace tamsel::document_reader {

StoredOptionsCheck::StoredOptionsCheck(std::filesystem::path cache, Options const& options)
    : m_cache(std::move(cache)), m_options(options) {}

Result<void> StoredOptionsCheck::check() {
    // A bare relative name has no parent, and "/" is its own parent.
    if (!m_cache.has_parent_path() || m_cache.parent_path() == m_cache)
        return failure("Missing library folder");
    auto const database_path = m_cache.parent_path() / library_file_name;
    struct stat status {};
    if (::stat(database_path.c_str(), &status) != 0) {
        m_database.reset();
        return {};
    }
    // An open connection stays with the old file after a replacement, so device and inode are
    // compared, not the path.
    if (!m_database || status.st_dev != m_device || status.st_ino != m_inode) {
        m_database.reset();
        m_last_text.reset();
        auto database =
            TRY(sqlite::Database::open(database_path, sqlite::Database::Access::ReadOnly));
        sqlite3_busy_timeout(database.handle(), library_busy_timeout_ms);
        m_database.emplace(std::move(database));
        m_device = status.st_dev;
        m_inode = status.st_ino;
    }
    std::optional<std::string> text;
    {
        // The statement is reset when it goes, which ends its read transaction: a snapshot
        // held from page to page would keep the library from checkpointing.
        auto statement = TRY(m_database->cached("SELECT value FROM settings WHERE id=1"));
        if (TRY(statement.step()))
            text = TRY(statement.text(0));
    }
    if (!text)
        return {};
    // The text is remembered only after it parses, so unreadable options are reported again at the
    // next check.
    if (text != m_last_text) {
        auto const stored = TRY(Options::from_json(*text));
        m_last_text = std::move(text);
        m_differs = !(stored == m_options);
    }
    if (m_differs)
        return failure("Indexing settings changed; reading paused at the last completed page");
    return {};
}

}  // namespace tamsel::document_reader
