/*
 * Mirrors a JSON list of books on disk into the builtins table, and flips or reports each row's
 * hidden flag. Rows are keyed by identifier, and the path stored in a row is what ties it to the
 * indexed rows of that document. Recording writes the path and the information but leaves the flag
 * alone, so a choice made through set_builtin_visible survives later recordings.
 */
#include "engine/documents/builtin_documents.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include "engine/documents/indexing_pass.h"
#include "platform/files.h"

namespace tamsel {

namespace fs = std::filesystem;

fs::path builtin_documents_folder(fs::path const& resource_folder) {
    return resource_folder / "built-in-books" / "documents";
}

Result<void> record_builtin_books(Library& library, fs::path const& documents_folder) {
    auto const list_file = documents_folder / "books.json";
    struct stat status {};
    // Any stat failure counts as no list, not just a missing file.
    if (::stat(list_file.c_str(), &status) != 0)
        return {};
    auto const text = TRY(platform::read_file(list_file));
    auto const list = TRY(json::parse(text));
    if (!list.is_array())
        return failure(json::invalid_type(json::describe(list), "a sequence"));
    auto& connection = library.connection;
    // Each element is checked only when the loop reaches it, after earlier ones have been written,
    // so the transaction is what undoes those when a later element fails.
    return in_transaction(connection, [&]() -> Result<void> {
        for (auto const& element : list) {
            // An element that is no object gets end() here, and the test below rejects it before
            // the iterator is dereferenced.
            auto const file = element.is_object() ? element.find("file") : element.end();
            if (!element.is_object() || file == element.end() || !file->is_string())
                return failure(builtin_file_missing_text);
            std::string const name = file->get<std::string>();
            // A bare file name: no folder part, not empty, not "." or "..".
            if (name.empty() || name == "." || name == ".." ||
                name.find('/') != std::string::npos || name.find('\0') != std::string::npos)
                return failure(invalid_builtin_path_text);
            auto const id = element.find("id");
            if (id == element.end() || !id->is_string())
                return failure(builtin_identifier_missing_text);
            // The same text form the indexing pass gives to the files it walks, so equal paths
            // compare as equal strings.
            std::string const path = path_text(documents_folder / name);
            {
                // This has to run before the insert below, which overwrites the only record of the
                // old path. If an identifier moves from a.epub to b.epub, the indexed rows of
                // a.epub are deleted here.
                auto select = TRY(connection.cached("SELECT path FROM builtins WHERE id=?1"));
                TRY(select.bind_text(1, id->get<std::string>()));
                if (TRY(select.step())) {
                    auto const old_path = TRY(select.text(0));
                    select.reset();
                    if (old_path != path)
                        TRY(delete_document_rows(connection, old_path));
                }
            }
            auto insert = TRY(connection.cached(
                "INSERT INTO builtins(path,id,information) VALUES(?1,?2,?3) ON CONFLICT(id) DO "
                "UPDATE SET path=excluded.path,information=excluded.information"));
            TRY(insert.bind_text(1, path));
            TRY(insert.bind_text(2, id->get<std::string>()));
            TRY(insert.bind_text(3, json::to_compact(element)));
            TRY(insert.run());
        }
        return {};
    });
}

Result<std::string> set_builtin_visible(Library& library, std::string_view id, bool visible) {
    auto& connection = library.connection;
    {
        auto update = TRY(connection.cached("UPDATE builtins SET hidden=?1 WHERE id=?2"));
        // The column holds the opposite of the argument: visible true stores 0.
        TRY(update.bind_int64(1, visible ? 0 : 1));
        TRY(update.bind_text(2, id));
        TRY(update.run());
    }
    // SQLite counts a matched row as changed even if its value stays the same, so repeating a
    // choice still gives 1 and an unknown identifier gives 0. The count belongs to the latest
    // write on the connection, so it is read before other statements run.
    if (sqlite3_changes(connection.handle()) != 1)
        return failure(unknown_builtin_text);
    auto select = TRY(connection.cached("SELECT path FROM builtins WHERE id=?1"));
    TRY(select.bind_text(1, id));
    if (!TRY(select.step()))
        return failure(unknown_builtin_text);
    return select.text(0);
}

Result<std::vector<json::Value>> list_builtins(Library& library) {
    auto select =
        TRY(library.connection.prepare("SELECT path,hidden,information FROM builtins ORDER BY id"));
    std::vector<json::Value> entries;
    while (TRY(select.step())) {
        auto information = json::parse(TRY(select.text(2)));
        // Information that does not parse, or is no object, becomes an empty object, so the row is
        // still listed.
        json::Value entry = information && information->is_object() ? std::move(*information)
                                                                    : json::Value::object();
        // Set after parsing, so the columns win over keys of the same name in the stored
        // information.
        entry["path"] = TRY(select.text(0));
        entry["hidden"] = TRY(select.int64(1)) != 0;
        entries.push_back(std::move(entry));
    }
    return entries;
}

}  // namespace tamsel
