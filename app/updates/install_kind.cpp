/*
 * Works out how the running copy was installed by resolving its real path and testing that path
 * against the evidence in an `InstallProbe`. The package test comes first, then the AppImage test,
 * and a program that passes neither is None. The result carries an executable path whichever kind
 * is found.
 */
#include "app/updates/install_kind.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <system_error>

namespace tamsel::updates {

namespace fs = std::filesystem;

namespace {

std::optional<std::string> environment(char const* name) {
    char const* const value = std::getenv(name);
    if (value == nullptr)
        return std::nullopt;
    return std::string(value);
}

std::optional<fs::path> resolved(fs::path const& path) {
    std::error_code error;
    auto found = fs::canonical(path, error);
    if (error)
        return std::nullopt;
    return found;
}

// A line must equal the whole path. A list that cannot be opened yields no lines, so the answer is
// false.
bool listed_by_package(fs::path const& file_list, fs::path const& program) {
    std::ifstream list(file_list);
    for (std::string line; std::getline(list, line);)
        if (line == program.native())
            return true;
    return false;
}

bool is_deb(fs::path const& running, InstallProbe const& probe) {
    std::error_code error;
    // `symlink_status` does not follow links, so a link standing at the packaged path does not
    // count as the packaged program.
    return running == probe.packaged_program.lexically_normal() &&
           fs::is_regular_file(fs::symlink_status(probe.packaged_program, error)) && !error &&
           listed_by_package(probe.package_file_list, probe.packaged_program);
}

// Whether `path` lies inside `folder`, by whole path components.
bool lies_under(fs::path const& path, fs::path const& folder) {
    // With folder /tmp/a, /tmp/a/bin/x lies under it, while /tmp/ab/x and /tmp/a itself do not.
    auto const [in_folder, in_path] = std::ranges::mismatch(folder, path);
    return in_folder == folder.end() && in_path != path.end();
}

bool is_app_image(fs::path const& running, InstallProbe const& probe) {
    if (!probe.appimage || !probe.appdir || probe.appdir->empty())
        return false;
    fs::path const image(*probe.appimage);
    std::error_code error;
    if (!image.is_absolute() || !fs::is_regular_file(fs::status(image, error)) || error)
        return false;
    // `running` has its links resolved, so the folder must be resolved too before their components
    // are compared.
    auto const folder = resolved(*probe.appdir);
    return folder && lies_under(running, *folder);
}

}  // namespace

std::optional<std::string_view> install_kind_name(InstallKind kind) {
    switch (kind) {
        case InstallKind::AppImage:
            return "AppImage";
        case InstallKind::Deb:
            return "deb";
        case InstallKind::Exe:
            return "exe";
        case InstallKind::None:
            break;
    }
    return std::nullopt;
}

InstallProbe InstallProbe::from_environment() {
    InstallProbe probe;
    probe.appimage = environment("APPIMAGE");
    probe.appdir = environment("APPDIR");
    return probe;
}

Installation find_installation(InstallProbe const& probe) {
    auto const running = resolved(probe.running_program);
    if (!running) {
        std::error_code error;
        // Resolving fails when the file no longer exists, yet a link's own text can still be read.
        auto reported = fs::read_symlink(probe.running_program, error);
        return {.kind = InstallKind::None, .executable = error ? probe.running_program : reported};
    }
    if (is_deb(*running, probe))
        return {.kind = InstallKind::Deb, .executable = *running};
    // The image file is given here, not the program running from inside its folder.
    if (is_app_image(*running, probe))
        return {.kind = InstallKind::AppImage, .executable = fs::path(*probe.appimage)};
    return {.kind = InstallKind::None, .executable = *running};
}

}  // namespace tamsel::updates
