// The scan that brings the catalogue in line with the module folders.

#include <algorithm>
#include <set>
#include <system_error>
#include <unordered_set>
#include <utility>

#include "base/text.h"
#include "engine/library/modules.h"
#include "engine/reference/books.h"
#include "platform/files.h"

namespace tamsel {

namespace fs = std::filesystem;

namespace {

// The extensions of module files, one per module kind.
constexpr std::string_view module_extensions[] = {"bible",      "commentary", "dictionary",
                                                  "lexicon",    "topics",     "book",
                                                  "devotional", "harmony",    "map"};

// A module file candidate has one of the kinds as its extension, in lower case. Names that
// begin with "." are left alone (editors' and the writer's own temporary files); that also
// covers ".bible" and "..", which have no extension.
bool is_candidate(fs::path const& file_name) {
    std::string_view name = file_name.native();
    if (name.empty() || name.front() == '.')
        return false;
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos)
        return false;
    auto extension = name.substr(dot + 1);
    return std::ranges::find(module_extensions, extension) != std::end(module_extensions);
}

// Paths compared component by component, so that "a//b", "a/./b" and "a/b/" name "a/b".
bool same_path(fs::path const& a, fs::path const& b) {
    auto components = [](fs::path const& path) {
        std::vector<fs::path> found;
        for (auto const& component : path)
            if (!component.empty() && component != ".")
                found.push_back(component);
        return found;
    };
    return components(a) == components(b);
}

// The fingerprint of the file a path leads to (links followed), from one status query.
Result<FileFingerprint> fingerprint_of(fs::path const& path) {
    auto stamp = TRY(platform::file_stamp(path));
    return FileFingerprint{stamp.size, stamp.modified};
}

static_assert(module_book_limit == book_count);

// The books of an opened module with the highest chapter of each, in the module's order.
Result<std::vector<ModuleBook>> read_books(ModuleDb& db) {
    auto statement = TRY(db.connection().prepare(
        "SELECT b.code,b.name,coalesce(max(v.chapter),0) FROM books b LEFT JOIN verses v ON "
        "b.code=v.book GROUP BY b.code ORDER BY b.position"));
    std::vector<ModuleBook> books;
    while (TRY(statement.step())) {
        if (books.size() == module_book_limit)
            return failure(too_many_books_text);
        ModuleBook book{TRY(statement.text(0)), TRY(statement.text(1)), TRY(statement.u32(2))};
        if (book.code.size() > metadata_text_limit)
            return failure(metadata_too_long("book code", metadata_text_limit));
        if (book.name.size() > metadata_text_limit)
            return failure(metadata_too_long("book name", metadata_text_limit));
        books.push_back(std::move(book));
    }
    return books;
}

// Opens a new or changed module file with the book list the catalogue shows.
Result<OpenedFile> open_listed_file(fs::path const& path) {
    auto opened = TRY(open_module(path));
    auto books = TRY(read_books(opened));
    return OpenedFile{std::move(opened), std::move(books)};
}

std::size_t key_hash(std::string_view key) {
    return std::hash<std::string_view>{}(key);
}

bool known_as(RefreshPlan::Known const& known, std::string_view key,
              FileFingerprint const& fingerprint) {
    auto const hash = key_hash(key);
    auto found = std::ranges::lower_bound(known, hash, {}, &RefreshPlan::Known::value_type::first);
    for (; found != known.end() && found->first == hash; ++found)
        if (found->second.matches(fingerprint))
            return true;
    return false;
}

}  // namespace

ModuleCatalog Modules::refresh() {
    rescan();
    return snapshot();
}

void Modules::rescan() {
    (void)apply(scan(refresh_plan()));
}

RefreshPlan Modules::refresh_plan() const {
    RefreshPlan plan;
    plan.generation = m_generation;
    plan.folders = m_folders;
    plan.builtin_folder = m_builtin_folder;
    plan.open.reserve(m_catalogue.size() + m_parked.size());
    for (auto const* entries : {&m_catalogue, &m_parked})
        for (auto const& [key, entry] : *entries)
            plan.open.emplace_back(key_hash(key), entry.fingerprint);
    plan.failed.reserve(m_failed.size());
    for (auto const& [key, failed] : m_failed)
        plan.failed.emplace_back(key_hash(key), failed.fingerprint);
    auto by_hash = [](auto const& a, auto const& b) { return a.first < b.first; };
    std::ranges::sort(plan.open, by_hash);
    std::ranges::sort(plan.failed, by_hash);
    return plan;
}

RefreshScan Modules::scan(RefreshPlan const& plan) {
    RefreshScan scan;
    scan.generation = plan.generation;
    for (auto const& root : plan.folders) {
        bool const builtin_root = plan.builtin_folder && same_path(root, *plan.builtin_folder);
        for (std::size_t folder_index = 0; folder_index < scanned_module_store_folders;
             ++folder_index) {
            auto const folder = root / module_store_folders[folder_index];
            std::error_code error;
            fs::directory_iterator listing(folder, error);
            if (error) {
                if (error != std::errc::no_such_file_or_directory)
                    scan.found.emplace_back(RefusedModule{to_valid_utf8(folder.native()),
                                                          os_error_text(error.value())});
                continue;
            }
            for (; listing != fs::directory_iterator(); listing.increment(error)) {
                if (error)
                    break;
                auto const& path = listing->path();
                if (!is_candidate(path.filename()))
                    continue;
                ScannedFile file;
                file.key = to_valid_utf8(path.native());
                file.path = path.native();
                file.fingerprint = fingerprint_of(path);
                file.builtin_root = builtin_root;
                if (file.fingerprint && !known_as(plan.failed, file.key, *file.fingerprint) &&
                    !known_as(plan.open, file.key, *file.fingerprint))
                    file.opened = open_listed_file(path);
                scan.found.emplace_back(std::move(file));
            }
            if (error)
                scan.found.emplace_back(
                    RefusedModule{to_valid_utf8(folder.native()), os_error_text(error.value())});
        }
    }
    return scan;
}

bool Modules::apply(RefreshScan scan) {
    if (scan.generation != m_generation)
        return false;
    // Parked modules are classified again below; most go straight back.
    m_catalogue.merge(m_parked);
    m_built_in.clear();

    std::vector<RefusedModule> found_refused;
    std::unordered_set<std::string> seen;  // hashed: one lookup per file and per entry
    seen.reserve(m_catalogue.size() + m_failed.size());
    std::set<std::string, std::less<>> to_park;
    std::set<std::pair<std::string, std::string>> claimed;  // (id, kind) already listed

    auto fail_file = [&](std::string const& key, std::string message) {
        m_catalogue.erase(key);
        found_refused.push_back(RefusedModule{key, std::move(message)});
    };

    for (auto& found : scan.found) {
        if (auto* refused = std::get_if<RefusedModule>(&found)) {
            found_refused.push_back(std::move(*refused));
            continue;
        }
        auto& file = std::get<ScannedFile>(found);
        auto const& key = file.key;
        seen.insert(key);

        if (!file.fingerprint) {
            fail_file(key, file.fingerprint.error().render());
            continue;
        }
        auto const& fingerprint = *file.fingerprint;
        if (auto failed = m_failed.find(key); failed != m_failed.end()) {
            if (failed->second.fingerprint.matches(fingerprint)) {
                fail_file(key, failed->second.message);
                continue;
            }
            m_failed.erase(failed);
        }

        auto entry = m_catalogue.find(key);
        if (entry == m_catalogue.end() || !entry->second.fingerprint.matches(fingerprint)) {
            // Opened by the scan, or (when the catalogue changed since the plan) now.
            auto opened =
                file.opened ? std::move(*file.opened) : open_listed_file(fs::path(file.path));
            if (!opened) {
                fail_file(key, opened.error().render());
                continue;
            }
            // Erase, then insert: assigning over the old entry would close its connection
            // while its cached statements still stand.
            m_catalogue.erase(key);
            InstalledModule module{key, opened->db.metadata(), std::move(opened->books)};
            entry = m_catalogue
                        .emplace(key, CatalogueEntry{std::move(module), std::move(opened->db),
                                                     fingerprint})
                        .first;
        }

        // Only built-in modules are ever shadowed: a module of the same id and kind
        // anywhere else wins, and the built-in folder is scanned last.
        auto const& metadata = entry->second.module.metadata;
        std::pair<std::string, std::string> identity{metadata.id, metadata.kind};
        if (file.builtin_root) {
            bool const hidden =
                std::ranges::find(m_hidden_builtins, metadata.id) != m_hidden_builtins.end();
            m_built_in.push_back(BuiltInBook{metadata.id, metadata.title, metadata.source,
                                             metadata.licence, hidden});
            if (hidden || claimed.contains(identity)) {
                seen.erase(key);
                to_park.insert(key);
            }
        }
        claimed.insert(std::move(identity));
    }

    for (auto const& key : to_park) {
        auto node = m_catalogue.extract(key);
        if (!node.empty())
            m_parked.insert(std::move(node));
    }
    std::erase_if(m_catalogue, [&](auto const& item) { return !seen.contains(item.first); });
    std::erase_if(m_failed, [&](auto const& item) { return !seen.contains(item.first); });
    m_refused = std::move(found_refused);
    return true;
}

}  // namespace tamsel
