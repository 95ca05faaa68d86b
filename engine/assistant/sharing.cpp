/*
 * Builds the snapshot of what may be shared and answers whether a path or module falls within it.
 * sharing_snapshot_from reads the instruction files of the shared folders, drops those under a
 * refusal, then sorts the rest, removes repeats and decides whether deeper ones are deferred.
 * Later add_source and take_pending_readmes alter the snapshot by recording sources and delivered
 * files, while the remaining checks only read it.
 */
#include "engine/assistant/sharing.h"

#include <algorithm>

#include "engine/documents/options_store.h"

namespace tamsel::assistant {
namespace fs = std::filesystem;

json::Value SharingSnapshot::add_source(std::string label, json::Value target,
                                        std::string_view text) {
    // Ids count from 1 and come from the list's size, so with two sources the next is "3".
    // Removing a source would make a later id repeat.
    Source source{std::to_string(sources.size() + 1), std::move(label), std::move(target),
                  cut_source_text(text)};
    // Converted before the move below, which takes the contents out of source.
    json::Value value = source.to_value();
    sources.push_back(std::move(source));
    return value;
}

std::vector<ReadmeEntry> SharingSnapshot::take_pending_readmes(fs::path const& path) {
    std::vector<ReadmeEntry> taken;
    for (auto const& entry : readmes) {
        if (!assistant::path_is_inside(path, entry.folder) ||
            delivered_readmes.contains(entry.path))
            continue;
        // Marked as it is taken, so a later call for the same or another path does not return this
        // file again.
        delivered_readmes.insert(entry.path);
        taken.push_back(entry);
    }
    return taken;
}

json::Value readme_to_value(ReadmeEntry const& entry) {
    return json::Value{{"folder", entry.folder}, {"path", entry.path}, {"text", entry.text}};
}

json::Value refusal_to_value(ReadmeRefusal const& refusal) {
    return json::Value{
        {"folder", refusal.folder}, {"path", refusal.path}, {"reason", refusal.reason}};
}

Result<SharingSnapshot> sharing_snapshot(Library& library) {
    return sharing_snapshot_from(TRY(load_library_options(library)));
}

Result<SharingSnapshot> sharing_snapshot_from(Options options) {
    SharingSnapshot snapshot;
    snapshot.options = std::move(options);
    std::size_t folder_count = 0;
    SharingRules const rules = snapshot.rules();
    for (auto const& folder : snapshot.options.folders)
        TRY(read_instruction_file(folder, rules, snapshot.readmes, folder_count,
                                  snapshot.refusals));

    // A withheld instruction file withholds the others of its folder and below.
    std::erase_if(snapshot.readmes, [&](ReadmeEntry const& entry) {
        return std::any_of(snapshot.refusals.begin(), snapshot.refusals.end(), [&](auto const& r) {
            return assistant::path_is_inside(entry.folder, r.folder);
        });
    });
    std::stable_sort(snapshot.readmes.begin(), snapshot.readmes.end(),
                     [](ReadmeEntry const& a, ReadmeEntry const& b) {
                         // Shallower folders come first, and equal depths are ordered by path.
                         // This also puts entries of the same depth and path side by side, which
                         // std::unique needs because it compares neighbours only.
                         auto depth_a = component_count(a.folder);
                         auto depth_b = component_count(b.folder);
                         if (depth_a != depth_b)
                             return depth_a < depth_b;
                         return a.path < b.path;
                     });
    // Nested shared folders find the same file twice.
    auto repeats = std::unique(snapshot.readmes.begin(), snapshot.readmes.end(),
                               [](auto const& a, auto const& b) { return a.path == b.path; });
    snapshot.readmes.erase(repeats, snapshot.readmes.end());

    json::Value entries = json::Value::array();
    for (auto const& entry : snapshot.readmes)
        entries.push_back(readme_to_value(entry));
    // The limit applies to the compact JSON of the whole list, so folders, paths and escaping
    // count as well as the text. A list exactly at the limit is not deferred.
    snapshot.deeper_readmes_deferred =
        json::to_compact(entries).size() > max_first_message_readme_bytes;
    return snapshot;
}

bool same_sharing_rules(SharingSnapshot const& a, SharingSnapshot const& b) {
    // Sources and delivered files are left out of the comparison: they change as the snapshot is
    // used, not when the rules do.
    return a.options == b.options && a.readmes == b.readmes && a.refusals == b.refusals;
}

std::vector<ReadmeEntry> readme_entries_to_send(SharingSnapshot const& snapshot) {
    if (!snapshot.deeper_readmes_deferred)
        return snapshot.readmes;
    std::vector<ReadmeEntry> entries;
    for (auto const& entry : snapshot.readmes) {
        // With /a shared, the file of /a is sent and that of /a/b is held back, unless /a/b is a
        // shared folder too. Nothing is marked as delivered here, since the snapshot is const.
        bool shared_folder_itself =
            std::any_of(snapshot.options.folders.begin(), snapshot.options.folders.end(),
                        [&](fs::path const& folder) { return same_path(entry.folder, folder); });
        if (shared_folder_itself)
            entries.push_back(entry);
    }
    return entries;
}

bool is_shareable_path(fs::path const& path, Options const& options) {
    return is_shareable_path(path, SharingRules{options.folders, options.never_share});
}

bool inside_refused_folder(SharingSnapshot const& snapshot, fs::path const& path) {
    return std::any_of(snapshot.refusals.begin(), snapshot.refusals.end(),
                       [&](ReadmeRefusal const& refusal) {
                           return assistant::path_is_inside(path, refusal.folder);
                       });
}

bool is_shared_source(SharingSnapshot const& snapshot, InstalledModule const& module) {
    fs::path const source = module.metadata.source;
    // A module with this id prefix and an absolute source must pass the same path rules as a
    // document. Any other module, including one with the prefix but a relative source, is shared
    // unless a refusal or a never-share entry covers it.
    if (module.metadata.id.starts_with("library-") && source.is_absolute())
        return is_shareable_path(source, snapshot.options) &&
               !inside_refused_folder(snapshot, source);
    if (inside_refused_folder(snapshot, source))
        return false;
    // Both the key and the source are compared, so an entry matching either one withholds the
    // module.
    for (auto const& never : snapshot.options.never_share) {
        if (assistant::path_is_inside(module.key, never) ||
            assistant::path_is_inside(source, never))
            return false;
    }
    return true;
}

}  // namespace tamsel::assistant
