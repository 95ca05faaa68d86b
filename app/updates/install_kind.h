#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tamsel::updates {

// How the running copy was installed, which decides how it is updated: a deb package
// installs through dpkg, an AppImage replaces its own file, and any other copy (a build tree,
// an install by hand) is updated from the download page. `Exe` is the installed copy of the
// Windows build, which a Linux build never is.
enum class InstallKind { None, AppImage, Deb, Exe };

// The kind's name, which is also the key of its packages in the update manifest: "AppImage",
// "deb" or "exe"; nothing for none.
std::optional<std::string_view> install_kind_name(InstallKind kind);

// The program file as the deb package installs it, and the package whose file list names it.
inline constexpr char const* packaged_program = "/usr/lib/orvelle-tamsel/orvelle-tamsel";
inline constexpr char const* package_name = "orvelle-tamsel";

// Where the two rules look. The defaults are the running system's; tests point them at
// folders of their own.
struct InstallProbe {
    std::filesystem::path running_program = "/proc/self/exe";
    std::filesystem::path packaged_program = updates::packaged_program;
    std::filesystem::path package_file_list =
        std::string("/var/lib/dpkg/info/") + package_name + ".list";
    std::optional<std::string> appimage;  // $APPIMAGE: the image file the program runs from
    std::optional<std::string> appdir;    // $APPDIR: the folder the image is mounted on

    // The defaults, with $APPIMAGE and $APPDIR from the environment.
    static InstallProbe from_environment();
};

struct Installation {
    InstallKind kind = InstallKind::None;
    // The running program's file, made canonical (as reported when that fails); for an
    // AppImage the image file.
    std::filesystem::path executable;
};

// Deb when the running program resolves to the packaged program, which is a regular file
// (not a link) that the package's file list names; AppImage when $APPIMAGE names an existing
// regular file and the running program lies under $APPDIR; else none. Never fails: what
// cannot be read counts against the kind.
Installation find_installation(InstallProbe const& probe);

}  // namespace tamsel::updates
