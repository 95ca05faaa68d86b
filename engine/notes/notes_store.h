#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "engine/library/sqlite.h"
#include "engine/notes/item.h"

namespace tamsel::notes {

inline constexpr char const* newer_program_text = "Notes were created by a newer program";
inline constexpr char const* changed_elsewhere_text =
    "This note changed in another window. Keep this text and reopen the saved note before "
    "merging.";
inline constexpr char const* identity_fixed_text =
    "A note's identity and original passage cannot change";

inline constexpr char const* invalid_backup_kind_text = "Invalid backup kind";
inline constexpr char const* relative_folder_text = "Choose an absolute folder path";
inline constexpr char const* unlisted_backup_text = "Choose a listed backup";
inline constexpr char const* damaged_backup_text = "Backup is damaged";
inline constexpr char const* backup_version_text = "Unsupported notes backup version";

inline constexpr char const* topic_files_only_text =
    "Only verified unlocked topic notes (.topx) are supported. Study notes, journal, "
    "bookmarks and highlight schemas are not yet confirmed.";
inline constexpr char const* locked_topics_text = "Locked e-Sword files are not imported";

// Milliseconds since 1970-01-01 UTC; the store reads a time below zero as zero. Tests set
// their own to write backups on chosen days.
using Clock = std::function<std::int64_t()>;

// The personal notes database, "modules/notes/personal.sqlite" in the data folder, with one
// read-write connection. Saves are checked against the stored revision, so two windows
// editing one note cannot overwrite each other, and nothing is ever deleted from it:
// deleting a note is a saved flag. The database stays in write-ahead-log mode with full
// synchronous commits, so a crash at any moment leaves either the old or the new revision.
//
// Not thread-safe: the program holds it behind one mutex (the notes lock), and every
// operation runs with that lock held.
class NotesStore {
  public:
    // Opens the database in `data_folder`, creating the folders and the file on a first
    // start, and brings an older layout up to date; what killed backups left behind is then
    // removed (see remove_backup_leftovers). A database of a newer program fails with
    // `newer_program_text` and is left as it was.
    static Result<NotesStore> open(std::filesystem::path const& data_folder, Clock clock = {});

    NotesStore(NotesStore&&) noexcept = default;
    NotesStore& operator=(NotesStore&&) noexcept = default;
    NotesStore(NotesStore const&) = delete;
    NotesStore& operator=(NotesStore const&) = delete;

    std::filesystem::path const& path() const { return m_path; }
    sqlite::Database& database() { return m_db; }

    // Checks and cleans the item, then stores it in one transaction when its revision is
    // the stored one (0 for a new note) and its kind, scheme and passage are those stored.
    // Returns the item as saved: cleaned html, revision one higher, `changed` now. On any
    // failure the stored note is as it was.
    Result<Item> save_item(Item item);
    // Every stored item, deleted ones included, as summaries (html "", document null), in
    // ascending id order. The first unreadable row fails the whole listing.
    Result<std::vector<Item>> list_summaries();
    // The same summaries one at a time, in the same order, without holding them all: the
    // item handed over is reused for the next row. The first unreadable row ends the walk
    // with its error.
    Result<void> visit_summaries(std::function<void(Item const&)> const& visit);

    // Backups: whole copies of the database in the backup folder, named
    // "tamsel-<ms>-<kind>-<uuid>.sqlite".
    //
    // The folder stored as the preference "backup-folder", else "backups" beside the
    // database.
    Result<std::filesystem::path> backup_folder();
    // Stores an absolute folder (created with its parents) as the backup folder.
    Result<void> set_backup_folder(std::string_view folder);
    // Copies the database into a new backup of `kind` ("daily", "manual" or
    // "before-restore") and returns its path. Never leaves a partial file under a backup name.
    Result<std::filesystem::path> write_backup(std::string_view kind);
    // The backups in the backup folder, newest first; empty when the folder is missing.
    Result<std::vector<std::filesystem::path>> list_backups();
    // Deletes what backups killed before they finished left in the backup folder: each
    // ".tmp" file of six more letters or digits, and its "-journal", that no writer holds.
    // Returns how many files went. Opening the store does it.
    Result<std::size_t> remove_backup_leftovers();
    // Writes a daily backup unless one of any kind bears today's UTC date, then deletes the
    // backups whose date is 30 or more days before today.
    Result<void> daily_backup();
    // The items of a listed backup, read without changing the file.
    Result<std::vector<Item>> preview_backup(std::string_view path);
    // Backs the current notes up ("before-restore"), then replaces them by the backup's:
    // notes only in the database are marked deleted, and every written note's revision is
    // above both its old ones. Returns the path of the before-restore backup.
    Result<std::filesystem::path> restore_backup(std::string_view path);

    // Imports the topics of an e-Sword topic-notes file (".topx") as topic notes, once:
    // notes already imported from the same file at the same place are kept. Returns the
    // number of notes added.
    Result<std::uint64_t> import_esword_topics(std::string_view path);

    // The clock's reading, zero before 1970.
    std::uint64_t now_milliseconds() const;

  private:
    NotesStore(std::filesystem::path path, sqlite::Database db, Clock clock)
        : m_path(std::move(path)), m_db(std::move(db)), m_clock(std::move(clock)) {}

    std::filesystem::path m_path;
    sqlite::Database m_db;
    Clock m_clock;
};

// The whole stored item of `id` (html and document included, deleted items too). Fails with
// "Query returned no rows" when no note has that id, or with the reader's error.
Result<Item> read_note_body(NotesStore& store, std::string_view id);

}  // namespace tamsel::notes
