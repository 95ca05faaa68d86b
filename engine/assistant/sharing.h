#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "engine/assistant/sharing_paths.h"
#include "engine/assistant/source.h"
#include "engine/document_reader/options.h"
#include "engine/documents/library_database.h"
#include "engine/library/module_catalog.h"

namespace tamsel::assistant {

// Above this many bytes of compact JSON, the instruction files are too large to send whole in
// a question's first message: only the shared folders' own go first, the deeper ones with
// the first result that reads below them.
inline constexpr std::size_t max_first_message_readme_bytes = 96000;

// What the assistant may share during one question, read afresh from the library options and
// the shared folders, and the question's running state: its sources and the instruction
// files already given.
struct SharingSnapshot {
    Options options;
    std::vector<ReadmeEntry> readmes;     // by depth of folder, then path; no repeats
    std::vector<ReadmeRefusal> refusals;  // in the order met
    bool deeper_readmes_deferred = false;
    std::vector<Source> sources;
    std::set<std::string> delivered_readmes;

    SharingRules rules() const { return {options.folders, options.never_share}; }

    // Makes the next source of the question (numbers run on across rounds and are never
    // reused), its text cut to 12,000 characters, and returns its JSON object.
    json::Value add_source(std::string label, json::Value target, std::string_view text);

    // The instruction entries whose folder holds `path` and that were not given yet, in sorted
    // order; they count as given from now on.
    std::vector<ReadmeEntry> take_pending_readmes(std::filesystem::path const& path);
};

// {"folder","path","text"}
json::Value readme_to_value(ReadmeEntry const& entry);
// {"folder","path","reason"}
json::Value refusal_to_value(ReadmeRefusal const& refusal);

// Loads the options stored in the library and walks the shared folders. Fails with the
// options' error, a folder that cannot be listed, or too many folders.
Result<SharingSnapshot> sharing_snapshot(Library& library);
// The same from options already loaded.
Result<SharingSnapshot> sharing_snapshot_from(Options options);

// Equal options, and the same instruction entries and refusals at every position.
bool same_sharing_rules(SharingSnapshot const& a, SharingSnapshot const& b);

// The entries for the question's first message: all of them, or only the shared folders' own
// when the deeper ones are deferred.
std::vector<ReadmeEntry> readme_entries_to_send(SharingSnapshot const& snapshot);

bool is_shareable_path(std::filesystem::path const& path, Options const& options);

// Whether an installed module may be given to the assistant. A module made from a library
// document follows its document; any other is shared unless its key or source lies in a
// never-share place (as written) or its source in a withheld instruction file's folder.
bool is_shared_source(SharingSnapshot const& snapshot, InstalledModule const& module);

// Whether the path lies in the folder of a withheld instruction file.
bool inside_refused_folder(SharingSnapshot const& snapshot, std::filesystem::path const& path);

}  // namespace tamsel::assistant
