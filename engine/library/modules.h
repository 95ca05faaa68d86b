#pragma once

// Modules' members are defined in three files: modules.cpp (construction, the setters,
// `snapshot`, `chapter`, `listed`), module_refresh.cpp (`refresh`, `rescan`) and
// module_mapping.cpp (`map_passage`).

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <ranges>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.h"
#include "engine/library/chapter_verse.h"
#include "engine/library/module_catalog.h"
#include "engine/library/module_db.h"
#include "engine/reference/verse_ref.h"
#include "engine/versification/passage_mapping.h"

namespace tamsel {

// The size and last-write time a module file had when it was looked at. Both must be equal
// for a file to count as unchanged; an unknown time never matches.
struct FileFingerprint {
    std::uint64_t size = 0;
    std::optional<std::filesystem::file_time_type> modified;

    bool matches(FileFingerprint const& other) const {
        return size == other.size && modified && other.modified && *modified == *other.modified;
    }
};

// One open module file of the catalogue. Dropping it closes the module's connection.
struct CatalogueEntry {
    InstalledModule module;
    ModuleDb db;
    FileFingerprint fingerprint;  // of the file when it was opened
};

// A module whose reading failed, remembered until its file changes.
struct FailedFile {
    FileFingerprint fingerprint;
    std::string message;
};

// A module file opened by a refresh, with the book list the catalogue shows for it.
struct OpenedFile {
    ModuleDb db;
    std::vector<ModuleBook> books;
};

// One module file candidate as a refresh found it, in scan order.
struct ScannedFile {
    std::string key;
    std::string path;  // the path's bytes: a copy of a std::filesystem::path costs its parts
    Result<FileFingerprint> fingerprint;  // or the error of the status query
    bool builtin_root = false;            // found in the built-in folder
    // The file opened during the scan, because the plan had neither an open module nor a
    // remembered failure for its fingerprint; empty otherwise.
    std::optional<Result<OpenedFile>> opened;
};

// What a refresh plans from the catalogue, read under its lock: the folders to scan, and
// the fingerprints it knows of open and failed files, which are not opened again. The files
// are known by the hash of their key, sorted: the plan is only a hint (the apply checks every
// file against the catalogue again), so a clash of hashes costs an open under the lock at
// worst, and the plan copies no key.
struct RefreshPlan {
    using Known = std::vector<std::pair<std::size_t, FileFingerprint>>;
    std::uint64_t generation = 0;  // of the folder list
    std::vector<std::filesystem::path> folders;
    std::optional<std::filesystem::path> builtin_folder;
    Known open;
    Known failed;
};

// What the scan of a plan found: folders that could not be listed and candidate files, in
// the order found.
struct RefreshScan {
    std::uint64_t generation = 0;
    std::vector<std::variant<RefusedModule, ScannedFile>> found;
};

// The folder names of the module store, in scan order. The last, "notes", holds the
// personal notes database and is never scanned for modules.
inline constexpr std::string_view module_store_folders[] = {
    "bibles",        "commentaries", "dictionaries", "lexicons",  "cross-references",
    "topics",        "books",        "devotionals",  "harmonies", "maps",
    "reading-plans", "library",      "notes"};
inline constexpr std::size_t scanned_module_store_folders = 12;

// The installed modules: which module files lie under the folder roots, an open read-only
// connection for each, the built-in modules with the user's hidden flags, and what cannot be
// used. The whole state lives behind one lock (`Guarded<Modules>`); every operation here
// expects its caller to hold that lock, so a module's connection is used by one thread at a
// time and a read never overlaps a refresh.
class Modules {
  public:
    using EntryMap = std::map<std::string, CatalogueEntry, std::less<>>;

    // Stores the folder roots with the built-in folder appended last, the built-in folder
    // itself and the ids of hidden built-ins. Scans nothing.
    Modules(std::vector<std::filesystem::path> folders,
            std::optional<std::filesystem::path> builtin_folder,
            std::vector<std::string> hidden_builtins);

    Modules(Modules&&) noexcept = default;
    Modules& operator=(Modules&&) noexcept = default;
    Modules(Modules const&) = delete;
    Modules& operator=(Modules const&) = delete;

    // Brings the catalogue in line with the folders and returns a copy of it. Files whose
    // size and last-write time are unchanged are not opened again. Never fails: every
    // folder or file that cannot be used is listed in `refused` with its message.
    ModuleCatalog refresh();
    // The same refresh for callers that discard the copy (the setters below): the catalogue
    // is not copied out.
    void rescan();

    // The refresh in three steps, so that the file work runs without the catalogue's lock
    // (see `refresh_catalogue` in module_operations.h): `refresh_plan` under the lock,
    // `scan` without it (it lists the folders and opens new and changed files), `apply`
    // under the lock again. `apply` drops a scan whose folders have been changed since its
    // plan (a refresh under the lock has then run already) and returns false; otherwise it
    // brings the catalogue in line as `rescan` does, opening under the lock only a file
    // whose state changed between the plan and the apply.
    RefreshPlan refresh_plan() const;
    static RefreshScan scan(RefreshPlan const& plan);
    bool apply(RefreshScan scan);

    // Replaces the folder roots (the built-in folder is appended again) and refreshes.
    void set_folders(std::vector<std::filesystem::path> folders);
    // Replaces the ids of hidden built-ins and refreshes. Hiding or showing a built-in moves
    // its open module between the listed and the parked ones; nothing is reopened.
    void set_hidden_builtins(std::vector<std::string> ids);

    // A copy of the catalogue as it stands; reads nothing from disk.
    ModuleCatalog snapshot() const;

    // Every verse of a chapter of the listed module `key`, with notes and headings. A
    // chapter or book the module lacks is an empty list. A key that is not listed fails
    // with "This module is no longer installed". A read that fails takes the module out of
    // the catalogue at once and lists it as refused until its file changes; the read's
    // error is returned.
    Result<std::vector<ChapterVerse>> chapter(std::string_view key, std::string_view book,
                                              std::uint32_t chapter);

    // Carries `reference` of the listed module `from` into the listed module `to`, by their
    // numbering schemes, keeping the verses that `to` holds. Fails with "This module is no
    // longer installed" for a key that is not listed, or with the error of a failed read of
    // the target.
    Result<MappedPassage> map_passage(std::string_view from, std::string_view to,
                                      VerseRef const& reference);

    // The listed module under `key`, or null. Valid until the next change of the catalogue.
    CatalogueEntry* listed(std::string_view key);
    // The listed modules in ascending key order, for services that query them (the Strong's
    // lookup, passage mapping). The entries may be used but not removed.
    auto listed_entries() { return m_catalogue | std::views::values; }

    std::vector<std::filesystem::path> const& folders() const { return m_folders; }
    std::vector<std::string> const& hidden_builtins() const { return m_hidden_builtins; }
    std::optional<std::filesystem::path> const& builtin_folder() const { return m_builtin_folder; }
    std::vector<BuiltInBook> const& built_in() const { return m_built_in; }
    std::vector<RefusedModule> const& refused() const { return m_refused; }
    // Opened but not listed: hidden built-ins and built-ins shadowed by another module.
    EntryMap const& parked() const { return m_parked; }
    std::map<std::string, FailedFile, std::less<>> const& failed() const { return m_failed; }

  private:
    std::vector<std::filesystem::path> m_folders;  // scanned in order; the built-in folder last
    std::vector<std::string> m_hidden_builtins;
    std::vector<BuiltInBook> m_built_in;
    std::vector<RefusedModule> m_refused;
    std::optional<std::filesystem::path> m_builtin_folder;
    EntryMap m_catalogue;  // listed; a key is never here and in m_parked at once
    EntryMap m_parked;
    std::map<std::string, FailedFile, std::less<>> m_failed;
    std::uint64_t m_generation = 0;  // counts the changes of m_folders
};

}  // namespace tamsel
