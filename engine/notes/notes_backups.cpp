// Backups of the notes database: writing them with SQLite's online copy, listing, pruning,
// previewing and restoring.
#include "engine/notes/notes_backups.h"

#include <algorithm>
#include <map>
#include <system_error>

#include <sqlite3.h>

#include "base/integer.h"
#include "base/text.h"
#include "engine/notes/note_uuid.h"
#include "engine/notes/notes_store.h"
#include "engine/notes/outside_database.h"
#include "engine/notes/write_transaction.h"
#include "platform/files.h"

namespace tamsel::notes {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view backup_kinds[] = {"daily", "manual", "before-restore"};
constexpr std::string_view backup_prefix = "tamsel-";
constexpr std::string_view backup_suffix = ".sqlite";

// Pages copied per step of the online backup: small steps keep each read lock short.
constexpr int pages_per_step = 100;

// Temporary names draw six random letters and digits again on a clash; past this many
// clashes the folder is full of leftovers and the write gives up.
constexpr int max_temporary_name_attempts = 65'536;

constexpr std::string_view temporary_prefix = ".tmp";
constexpr std::size_t temporary_random_length = 6;

// The file stays locked while it is written, which tells remove_backup_leftovers, in this
// program or another, that its writer is alive.
Result<platform::TemporaryFile> create_temporary_backup(fs::path const& folder) {
    for (int attempt = 0; attempt < max_temporary_name_attempts; ++attempt) {
        auto path = folder / (std::string(temporary_prefix) +
                              platform::random_name(temporary_random_length));
        auto file = platform::TemporaryFile::create_exclusive(
            path, platform::TemporaryFile::Lock::Exclusive);
        if (file)
            return file;
        std::error_code error;
        if (!fs::exists(path, error))
            return failure(std::move(file).error());
    }
    return failure("too many temporary files exist");
}

Result<void> copy_database(sqlite3* source, fs::path const& target) {
    auto copy = TRY(sqlite::Database::open(target, sqlite::Database::Access::CreateWritable));
    auto* backup = sqlite3_backup_init(copy.handle(), "main", source, "main");
    if (!backup)
        return failure(copy.last_error());
    int code = SQLITE_OK;
    do {
        code = sqlite3_backup_step(backup, pages_per_step);
    } while (code == SQLITE_OK);
    // A busy or locked source ends the copy: every operation runs under the notes lock, so
    // only another program can hold the database, and waiting for it is not this copy's job.
    sqlite3_backup_finish(backup);
    if (code != SQLITE_DONE)
        return failure(sqlite3_errstr(code));
    return {};
}

// The copy carries the live database's write-ahead-log mark; a backup must stand alone.
Result<void> make_standalone(fs::path const& copy_path) {
    auto copy = TRY(sqlite::Database::open(copy_path, sqlite::Database::Access::CreateWritable));
    return copy.execute("PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL;");
}

// ".tmp" and six ASCII letters or digits: the temporary names of backups being written. The
// folder may be one the user chose, so nothing else there is taken for a leftover.
bool is_temporary_backup_name(std::string_view name) {
    if (name.size() != temporary_prefix.size() + temporary_random_length ||
        !name.starts_with(temporary_prefix))
        return false;
    return std::ranges::all_of(name.substr(temporary_prefix.size()), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    });
}

bool is_listed_backup(fs::directory_entry const& entry) {
    auto name = entry.path().filename().string();
    if (!is_valid_utf8(name) || !name.starts_with(backup_prefix) || !name.ends_with(backup_suffix))
        return false;
    // A link is not a backup the program wrote, even when it leads to one.
    std::error_code error;
    return entry.symlink_status(error).type() == fs::file_type::regular;
}

std::uint64_t day_of(std::uint64_t milliseconds) {
    return milliseconds / milliseconds_per_day;
}

// "mode=ro" keeps the connection read-only although the wrapper opens with URIs for writing;
// "immutable=1" tells SQLite that nothing changes the file, so it takes no locks and writes
// no journal or shared-memory file beside it.
std::string read_only_address(fs::path const& path) {
    std::string address = "file:";
    for (unsigned char byte : path.native()) {
        bool const plain = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                           (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' ||
                           byte == '/' || byte == '_' || byte == '~';
        if (plain) {
            address.push_back(static_cast<char>(byte));
        } else {
            address.push_back('%');
            address.push_back(hex_digit(byte >> 4, HexCase::Upper));
            address.push_back(hex_digit(byte, HexCase::Upper));
        }
    }
    return address + "?mode=ro&immutable=1";
}

Result<bool> integrity_is_ok(sqlite::Database& db) {
    auto check = db.prepare("PRAGMA integrity_check");
    if (!check)
        return false;
    auto row = check->step();
    if (!row || !*row)
        return false;
    auto first = check->text(0);
    return first && *first == "ok";
}

}  // namespace

std::optional<std::uint64_t> backup_timestamp(fs::path const& backup) {
    auto const name = backup.filename().string();
    auto const first = name.find('-');
    if (first == std::string::npos)
        return std::nullopt;
    auto const second = name.find('-', first + 1);
    auto const piece = std::string_view(name).substr(
        first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
    auto number = parse_u64(piece);
    if (!number)
        return std::nullopt;
    return *number;
}

Result<fs::path> NotesStore::backup_folder() {
    auto query = TRY(m_db.cached("SELECT value FROM preferences WHERE key='backup-folder'"));
    if (TRY(query.step()))
        return fs::path(TRY(query.text(0)));
    return m_path.parent_path() / "backups";
}

Result<std::size_t> NotesStore::remove_backup_leftovers() {
    auto const folder = TRY(backup_folder());
    std::error_code error;
    fs::directory_iterator listing(folder, error);
    if (error)
        return std::size_t{0};  // no folder yet, or none that can be listed: nothing to clean
    std::vector<std::string> names;
    for (; listing != fs::directory_iterator(); listing.increment(error)) {
        if (error)
            break;
        auto name = listing->path().filename().string();
        constexpr std::string_view journal_suffix = "-journal";
        if (name.ends_with(journal_suffix))
            name.resize(name.size() - journal_suffix.size());
        if (is_temporary_backup_name(name) && std::ranges::find(names, name) == names.end())
            names.push_back(std::move(name));
    }
    // Each name goes with its journal; a journal alone goes as well.
    std::size_t removed = 0;
    for (auto const& name : names)
        removed += TRY(platform::remove_abandoned_temporaries(folder, name));
    return removed;
}

Result<void> NotesStore::set_backup_folder(std::string_view folder) {
    fs::path const path{std::string(folder)};
    if (folder.empty() || !path.is_absolute())
        return failure(relative_folder_text);
    std::error_code error;
    fs::create_directories(path, error);
    if (error)
        return failure(os_error(error.value()));
    auto store = TRY(m_db.cached("INSERT OR REPLACE INTO preferences VALUES('backup-folder',?)"));
    TRY(store.bind_text(1, folder));
    return store.run();
}

Result<fs::path> NotesStore::write_backup(std::string_view kind) {
    if (std::ranges::find(backup_kinds, kind) == std::end(backup_kinds))
        return failure(invalid_backup_kind_text);
    auto const folder = TRY(backup_folder());
    std::error_code error;
    fs::create_directories(folder, error);
    if (error)
        return failure(os_error(error.value()));
    auto const target =
        folder / (std::string(backup_prefix) + std::to_string(now_milliseconds()) + "-" +
                  std::string(kind) + "-" + random_uuid() + std::string(backup_suffix));

    // The copy is finished and on the disk before it takes the backup's name, so no backup
    // name ever holds a partial copy; the temporary file goes on every failure.
    auto temporary = TRY(create_temporary_backup(folder));
    TRY(copy_database(m_db.handle(), temporary.path()));
    TRY(make_standalone(temporary.path()));
    TRY(temporary.sync_and_close());
    TRY(std::move(temporary).persist(target));
    return target;
}

Result<std::vector<fs::path>> NotesStore::list_backups() {
    auto const folder = TRY(backup_folder());
    std::vector<fs::path> backups;
    std::error_code error;
    if (!fs::is_directory(folder, error))
        return backups;
    // A folder that is there but cannot be read is an error, not an empty list.
    fs::directory_iterator entries(folder, error);
    if (error)
        return failure(os_error(error.value()));
    for (; entries != fs::directory_iterator(); entries.increment(error)) {
        if (error)
            return failure(os_error(error.value()));
        if (is_listed_backup(*entries))
            backups.push_back(entries->path());
    }
    if (error)
        return failure(os_error(error.value()));
    // Every name carries a 13-digit time after the same prefix, so the reversed byte order
    // puts the newest first.
    std::ranges::sort(backups,
                      [](fs::path const& a, fs::path const& b) { return a.native() > b.native(); });
    return backups;
}

Result<void> NotesStore::daily_backup() {
    auto const today = day_of(now_milliseconds());
    auto const backups = TRY(list_backups());
    bool const written_today = std::ranges::any_of(backups, [&](fs::path const& backup) {
        auto time = backup_timestamp(backup);
        return time && day_of(*time) == today;
    });
    if (!written_today)
        TRY(write_backup("daily"));
    for (auto const& backup : backups) {
        auto time = backup_timestamp(backup);
        if (!time)
            continue;
        auto const day = day_of(*time);
        auto const age = day > today ? 0 : today - day;
        if (age < backup_keep_days)
            continue;
        std::error_code error;
        fs::remove(backup, error);
        if (error)
            return failure(os_error(error.value()));
    }
    return {};
}

Result<std::vector<Item>> NotesStore::preview_backup(std::string_view path_text) {
    fs::path const path{std::string(path_text)};
    auto const backups = TRY(list_backups());
    if (std::ranges::find(backups, path) == backups.end())
        return failure(unlisted_backup_text);

    auto db = TRY(
        sqlite::Database::open(read_only_address(path), sqlite::Database::Access::CreateWritable));
    TRY(guard_outside_database(db));
    if (!TRY(integrity_is_ok(db)))
        return failure(damaged_backup_text);
    auto version = TRY(db.prepare("PRAGMA user_version"));
    if (!TRY(version.step()))
        return failure(backup_version_text);
    auto const number = TRY(version.int64(0));
    if (number != 1 && number != 2)
        return failure(backup_version_text);
    auto bodies = TRY(db.prepare("SELECT body FROM items"));
    return Item::from_rows(bodies);
}

Result<fs::path> NotesStore::restore_backup(std::string_view path) {
    auto restored = TRY(preview_backup(path));
    auto before = TRY(write_backup("before-restore"));

    auto transaction = TRY(m_db.write_transaction());
    std::vector<Item> merged;
    {
        auto bodies = TRY(m_db.prepare("SELECT body FROM items"));
        merged = TRY(Item::from_rows(bodies));
    }
    std::map<std::string, std::size_t, std::less<>> current_place;
    for (std::size_t index = 0; index < merged.size(); ++index) {
        merged[index].deleted = true;
        current_place.emplace(merged[index].id, index);
    }
    for (auto& item : restored) {
        auto place = current_place.find(item.id);
        if (place == current_place.end()) {
            merged.push_back(std::move(item));
            continue;
        }
        auto& current = merged[place->second];
        item.revision = std::max(item.revision, current.revision);
        current = std::move(item);
    }
    // Every revision ends above both earlier ones, so a window still editing a note from
    // before the restore is told that it changed.
    auto const now = now_milliseconds();
    for (auto& item : merged) {
        item.revision += 1;
        item.changed = now;
        TRY(write_item_row(m_db,
                           "INSERT OR REPLACE INTO items(id,revision,body,summary) "
                           "VALUES(?1,?2,?3,json_remove(?3,'$.html','$.document'))",
                           item.id, item.revision, item.to_body()));
    }
    TRY(transaction.commit());
    return before;
}

}  // namespace tamsel::notes
