#include "engine/assistant/sharing_paths.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <system_error>
#include <variant>

#include <sys/stat.h>

#include "base/text.h"
#include "platform/files.h"

namespace tamsel::assistant {
namespace fs = std::filesystem;
namespace {

// The components that count: a trailing separator or a "." says nothing about the place.
std::vector<fs::path> components(fs::path const& path) {
    std::vector<fs::path> out;
    for (auto const& part : path) {
        if (part.empty() || part == ".")
            continue;
        out.push_back(part);
    }
    return out;
}

bool is_inside(std::vector<fs::path> const& inner, std::vector<fs::path> const& outer) {
    return outer.size() <= inner.size() && std::equal(outer.begin(), outer.end(), inner.begin());
}

std::optional<fs::path> canonical_form(fs::path const& path) {
    // realpath resolves each component with one call; the library's canonical takes several.
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved)
        return std::nullopt;
    fs::path canonical(resolved);
    std::free(resolved);
    return canonical;
}

// The path's own attributes, links not followed; nothing when they cannot be read.
std::optional<struct stat> own_attributes(fs::path const& path) {
    struct stat attributes {};
    if (::lstat(path.c_str(), &attributes) != 0)
        return std::nullopt;
    return attributes;
}

std::string system_error_text(std::error_code const& error) {
    if (error.category() == std::system_category() || error.category() == std::generic_category())
        return os_error_text(error.value());
    return error.message();
}

// The rules with their components split once and the never-share entries resolved once, for
// a walk that asks about thousands of paths. An entry that cannot be resolved leaves nothing
// shareable.
struct PreparedRules {
    SharingRules const& rules;
    std::vector<std::vector<fs::path>> folders;
    std::vector<std::vector<fs::path>> never;
    std::vector<std::vector<fs::path>> never_canonical;
    bool never_unresolved = false;

    explicit PreparedRules(SharingRules const& given) : rules(given) {
        for (auto const& folder : given.folders)
            folders.push_back(components(folder));
        for (auto const& entry : given.never_share) {
            never.push_back(components(entry));
            auto canonical = canonical_form(entry);
            if (!canonical) {
                never_unresolved = true;
                break;
            }
            never_canonical.push_back(components(*canonical));
        }
    }
};

bool is_shareable(fs::path const& path, PreparedRules const& prepared);

struct Listed {
    fs::path path;
    std::string name;
    fs::directory_entry entry;  // carries the type the listing reported, links not followed
};

Result<std::vector<Listed>> list_entries(fs::path const& folder) {
    std::vector<Listed> listed;
    std::error_code error;
    fs::directory_iterator iterator(folder, error);
    if (error)
        return failure(system_error_text(error));
    for (; iterator != fs::directory_iterator(); iterator.increment(error)) {
        if (error)
            break;
        listed.push_back({iterator->path(), iterator->path().filename().string(), *iterator});
    }
    if (error)
        return failure(system_error_text(error));
    std::sort(listed.begin(), listed.end(),
              [](Listed const& a, Listed const& b) { return a.name < b.name; });
    return listed;
}

bool is_real_folder(fs::directory_entry const& entry) {
    std::error_code error;
    auto status = entry.symlink_status(error);
    return !error && status.type() == fs::file_type::directory;
}

// Reads at most one byte past the limit from a regular file that is not a link. A FIFO or a
// device named README would block or never end, so only regular files are read.
enum class ReadOutcome { Text, TooLarge, Unreadable };
struct ReadFile {
    ReadOutcome outcome;
    std::string bytes;
};

ReadFile read_capped(fs::path const& path) {
    auto read = platform::read_regular_file(path, max_instruction_bytes, platform::Links::Refuse);
    if (!read)
        return {ReadOutcome::Unreadable, {}};
    if (read->too_large)
        return {ReadOutcome::TooLarge, {}};
    return {ReadOutcome::Text, std::move(read->bytes)};
}

bool looks_binary(std::string_view text) {
    return text.find('\0') != std::string_view::npos || text.starts_with("%PDF-") ||
           text.starts_with(std::string_view("PK\x03\x04", 4));
}

// Checks one instruction file; the reason when it must be withheld.
std::variant<std::string, ReadmeRefusal> read_instruction(fs::path const& path,
                                                          PreparedRules const& rules) {
    auto refuse = [&](std::string reason) {
        return ReadmeRefusal{{}, path.string(), std::move(reason)};
    };
    if (!is_shareable(path, rules))
        return refuse(unavailable_or_link_text);
    struct stat attributes {};
    if (::lstat(path.c_str(), &attributes) != 0)
        return refuse(os_error_text(errno));
    if (static_cast<std::uint64_t>(attributes.st_size) > max_instruction_bytes)
        return refuse(too_large_text);
    ReadFile read = read_capped(path);
    if (read.outcome == ReadOutcome::TooLarge)
        return refuse(too_large_text);
    if (read.outcome == ReadOutcome::Unreadable || !is_valid_utf8(read.bytes))
        return refuse(not_readable_text);
    if (looks_binary(read.bytes))
        return refuse(not_plain_text);
    return std::move(read.bytes);
}

// Where a shareable path lies: its components as given and as resolved.
struct Place {
    std::vector<fs::path> given;
    std::vector<fs::path> resolved;
};

bool never_shared(Place const& place, PreparedRules const& prepared) {
    for (std::size_t index = 0; index < prepared.never.size(); ++index) {
        if (is_inside(place.given, prepared.never[index]) ||
            is_inside(place.resolved, prepared.never_canonical[index]))
            return true;
    }
    return false;
}

std::optional<Place> shareable_place(fs::path const& path, PreparedRules const& prepared) {
    if (prepared.never_unresolved)
        return std::nullopt;
    auto canonical = canonical_form(path);
    if (!canonical)
        return std::nullopt;
    Place place{components(path), components(*canonical)};

    bool contained =
        std::any_of(prepared.folders.begin(), prepared.folders.end(), [&](auto const& folder) {
            return is_inside(place.given, folder) && is_inside(place.resolved, folder);
        });
    if (!contained || never_shared(place, prepared))
        return std::nullopt;

    // The outermost shared folder that holds the path as given: from it down to the path
    // itself, no component may be a link.
    std::size_t outermost = prepared.folders.size();
    for (std::size_t index = 0; index < prepared.folders.size(); ++index) {
        auto const& folder = prepared.folders[index];
        if (is_inside(place.given, folder) && (outermost == prepared.folders.size() ||
                                               folder.size() < prepared.folders[outermost].size()))
            outermost = index;
    }
    fs::path walked = prepared.rules.folders[outermost];
    for (std::size_t index = prepared.folders[outermost].size();; ++index) {
        auto attributes = own_attributes(walked);
        if (!attributes || S_ISLNK(attributes->st_mode))
            return std::nullopt;
        if (index == place.given.size())
            break;
        walked /= place.given[index];
    }
    return place;
}

bool is_shareable(fs::path const& path, PreparedRules const& prepared) {
    return shareable_place(path, prepared).has_value();
}

// `inherited` is the place of a subfolder that the listing of a shareable folder reported as
// a real folder, not a link: it lies where its parent lies, one name further, so only the
// never-share entries are left to ask. Instruction files are always checked in full.
Result<void> walk_folder(fs::path const& folder, PreparedRules const& rules,
                         std::vector<ReadmeEntry>& entries, std::size_t& folder_count,
                         std::vector<ReadmeRefusal>& refusals, std::optional<Place> inherited) {
    std::optional<Place> place = std::move(inherited);
    if (!place)
        place = shareable_place(folder, rules);
    else if (never_shared(*place, rules))
        place.reset();
    if (!place)
        return {};
    if (++folder_count > max_instruction_folders)
        return failure(too_many_folders_text);
    auto listed = TRY(list_entries(folder));
    std::string const folder_text = folder.string();

    for (auto const& item : listed) {
        if (!is_readme_name(item.path))
            continue;
        // A folder named README is walked below, not read.
        if (is_real_folder(item.entry))
            continue;
        auto outcome = read_instruction(item.path, rules);
        if (auto* refusal = std::get_if<ReadmeRefusal>(&outcome)) {
            refusal->folder = folder_text;
            refusals.push_back(std::move(*refusal));
        } else {
            entries.push_back({folder_text, item.path.string(), std::get<std::string>(outcome)});
        }
    }
    for (auto const& item : listed) {
        if (!is_real_folder(item.entry))
            continue;
        Place child = *place;
        child.given.emplace_back(item.name);
        child.resolved.emplace_back(item.name);
        TRY(walk_folder(item.path, rules, entries, folder_count, refusals, std::move(child)));
    }
    return {};
}

}  // namespace

bool path_is_inside(fs::path const& inner, fs::path const& outer) {
    return is_inside(components(inner), components(outer));
}

std::size_t component_count(fs::path const& path) {
    return components(path).size();
}

bool is_shareable_path(fs::path const& path, SharingRules const& rules) {
    return is_shareable(path, PreparedRules(rules));
}

bool is_readme_name(fs::path const& path) {
    fs::path name = path.filename();
    if (name.empty())
        return false;
    std::string lowered = ascii_lowercase(to_valid_utf8(name.string()));
    return lowered == "readme" || lowered.starts_with("readme.");
}

Result<std::vector<fs::path>> list_folder(fs::path const& folder) {
    auto listed = TRY(list_entries(folder));
    std::vector<fs::path> paths;
    paths.reserve(listed.size());
    for (auto& entry : listed)
        paths.push_back(std::move(entry.path));
    return paths;
}

Result<void> read_instruction_file(fs::path const& folder, SharingRules const& rules,
                                   std::vector<ReadmeEntry>& entries, std::size_t& folder_count,
                                   std::vector<ReadmeRefusal>& refusals) {
    return walk_folder(folder, PreparedRules(rules), entries, folder_count, refusals, std::nullopt);
}

}  // namespace tamsel::assistant
