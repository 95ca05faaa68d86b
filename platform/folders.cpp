/*
 * Works out the per-user folders from the environment afresh on each call; nothing is cached. The
 * roaming, local and downloads lookups try an XDG variable first and then fall back to a path
 * under the home folder, and the product and identifier folders append one name to those results.
 * An empty optional passes up this chain until data_folder turns it into an error. Paths are only
 * computed here: no folder is created or checked for existence.
 */
#include "platform/folders.h"

#include <pwd.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string>

namespace tamsel::platform {
namespace {

std::optional<std::filesystem::path> absolute_variable(char const* name) {
    // A variable set to the empty string counts as unset, because its first character is the
    // terminator and not a slash.
    char const* value = std::getenv(name);
    // The XDG rules ignore relative paths in these variables.
    if (value && value[0] == '/')
        return std::filesystem::path(value);
    return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> home_folder() {
    if (auto home = absolute_variable("HOME"))
        return home;
    // Reached when HOME is unset, empty or relative. getpwuid returns static storage that a later
    // call may overwrite, so the path is copied out at once.
    if (passwd const* entry = ::getpwuid(::getuid());
        entry && entry->pw_dir && entry->pw_dir[0] == '/')
        return std::filesystem::path(entry->pw_dir);
    return std::nullopt;
}

std::optional<std::filesystem::path> roaming_folder() {
    if (auto folder = absolute_variable("XDG_DATA_HOME"))
        return folder;
    if (auto home = home_folder())
        return *home / ".local" / "share";
    return std::nullopt;
}

std::optional<std::filesystem::path> local_folder() {
    if (auto folder = absolute_variable("XDG_CACHE_HOME"))
        return folder;
    if (auto home = home_folder())
        return *home / ".cache";
    return std::nullopt;
}

std::optional<std::filesystem::path> roaming_product_folder() {
    if (auto folder = roaming_folder())
        return *folder / product_folder_name;
    return std::nullopt;
}

std::optional<std::filesystem::path> local_product_folder() {
    if (auto folder = local_folder())
        return *folder / product_folder_name;
    return std::nullopt;
}

std::optional<std::filesystem::path> local_identifier_folder() {
    if (auto folder = local_folder())
        return *folder / application_identifier;
    return std::nullopt;
}

Result<std::filesystem::path> data_folder() {
    auto roaming = roaming_product_folder();
    if (!roaming)
        return failure("unknown path");
    if (char const* value = std::getenv("TAMSEL_DATA_DIR"))
        return std::filesystem::path(value);
    return *roaming;
}

std::optional<std::filesystem::path> downloads_folder() {
    if (auto folder = absolute_variable("XDG_DOWNLOAD_DIR"))
        return folder;
    auto home = home_folder();
    if (!home)
        return std::nullopt;
    // user-dirs.dirs holds lines such as XDG_DOWNLOAD_DIR="$HOME/Downloads".
    std::filesystem::path config = absolute_variable("XDG_CONFIG_HOME").value_or(*home / ".config");
    std::ifstream dirs(config / "user-dirs.dirs");
    std::string line;
    while (std::getline(dirs, line)) {
        std::string const key = "XDG_DOWNLOAD_DIR=\"";
        // The key is 18 characters long including its opening quote, so at least 19 are needed for
        // a separate closing quote; without that check the length computed below would wrap
        // around.
        if (line.rfind(key, 0) != 0 || line.size() < key.size() + 1 || line.back() != '"')
            continue;
        std::string value = line.substr(key.size(), line.size() - key.size() - 1);
        // With home /home/user, "$HOME/Music" becomes "/home/user" + "/Music".
        if (value.rfind("$HOME", 0) == 0)
            value = home->string() + value.substr(5);
        // An entry naming the home folder itself is passed over, and later lines may still supply
        // a folder.
        if (!value.empty() && value[0] == '/' && std::filesystem::path(value) != *home)
            return std::filesystem::path(value);
    }
    return *home / "Downloads";
}

std::filesystem::path temporary_folder() {
    if (auto folder = absolute_variable("TMPDIR"))
        return *folder;
    return "/tmp";
}

Result<std::filesystem::path> program_folder() {
    std::error_code error;
    // The kernel keeps this link to the running executable, so the result does not depend on
    // argv[0] or the working directory.
    auto program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return failure(os_error(error.value()));
    if (!program.has_parent_path())
        return failure(os_error(ENOENT));
    return program.parent_path();
}

}  // namespace tamsel::platform
