/*
 * Holds the catalogue operations that do no file scanning of their own. The setters store the new
 * values first and then rescan, so the scan already works with them. A chapter read uses the open
 * connection of its entry, and a failure moves that module from the listed entries to the failed
 * and refused ones.
 */
#include "engine/library/modules.h"

#include "engine/versification/passage_mapping.h"

namespace tamsel {

Modules::Modules(std::vector<std::filesystem::path> folders,
                 std::optional<std::filesystem::path> builtin_folder,
                 std::vector<std::string> hidden_builtins)
    : m_folders(std::move(folders)),
      m_hidden_builtins(std::move(hidden_builtins)),
      m_builtin_folder(std::move(builtin_folder)) {
    if (m_builtin_folder)
        m_folders.push_back(*m_builtin_folder);
}

void Modules::set_folders(std::vector<std::filesystem::path> folders) {
    if (m_builtin_folder)
        folders.push_back(*m_builtin_folder);
    m_folders = std::move(folders);
    // A scan planned from the old folder list now carries an outdated number, by which `apply`
    // recognises and drops it.
    ++m_generation;
    rescan();
}

// The generation stays as it is, since the folder list does not change and a scan under way
// remains usable.
void Modules::set_hidden_builtins(std::vector<std::string> ids) {
    m_hidden_builtins = std::move(ids);
    rescan();
}

ModuleCatalog Modules::snapshot() const {
    ModuleCatalog catalog;
    catalog.built_in = m_built_in;
    catalog.modules.reserve(m_catalogue.size());
    for (auto const& [key, entry] : m_catalogue)
        catalog.modules.push_back(entry.module);
    catalog.refused = m_refused;
    return catalog;
}

CatalogueEntry* Modules::listed(std::string_view key) {
    auto found = m_catalogue.find(key);
    return found == m_catalogue.end() ? nullptr : &found->second;
}

Result<std::vector<ChapterVerse>> Modules::chapter(std::string_view key, std::string_view book,
                                                   std::uint32_t chapter) {
    auto found = m_catalogue.find(key);
    if (found == m_catalogue.end())
        return failure(module_not_installed_text);
    auto verses = found->second.db.read_verses(book, chapter);
    if (verses)
        return verses;

    // A module that cannot be read is not offered again until its file changes: the next
    // refreshes find it in `failed` with the same fingerprint and report it unopened.
    auto node = m_catalogue.extract(found);
    std::string message = verses.error().render();
    // Emplace keeps an entry that already exists, so an older failure is erased first; otherwise
    // its fingerprint and message would stay.
    m_failed.erase(node.key());
    m_failed.emplace(node.key(), FailedFile{node.mapped().fingerprint, message});
    m_refused.push_back(RefusedModule{node.key(), std::move(message)});
    return verses;  // the node goes here, closing the module's connection
}

}  // namespace tamsel
