#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <span>

#include "app/shell/assets.h"
#include "app/shell/shell.h"

namespace tamsel::shell {

struct DesktopShellOptions {
    std::span<AssetEntry const> assets;
    // The default icon of every window, as PNG bytes. Windows keep the system's icon when
    // it is empty or does not decode.
    std::span<unsigned char const> icon_png;
    // Website data (web storage and the like) of every window, kept across runs. Nothing
    // keeps the data in memory only, for runs without a home folder.
    std::optional<std::filesystem::path> website_data_folder;
    std::optional<std::filesystem::path> website_cache_folder;
    // Lets a WebDriver session drive the windows. Only the test harness turns it on.
    bool allow_automation = false;
};

// The shell on GTK 3 and WebKitGTK: one shared web context, our asset scheme, the navigation
// lock, the invoke bridge with events and channels, native dialogs and the GTK main loop.
class DesktopShell : public Shell {
  public:
    // Initialises GTK on the calling thread, which becomes the main thread. Fails when no
    // display can be opened.
    static Result<std::unique_ptr<DesktopShell>> create(DesktopShellOptions options);

    // Runs the event loop until an exit is requested, then calls the exit handler and
    // returns the exit code. Main thread only.
    virtual int run() = 0;

    // For the program's end, after the last `run`: nothing runs posted work any more, so
    // dialogs still open answer as dismissed, work posted but not run is dropped, and so is
    // work posted from now on. A worker waiting for a dialog or a main-thread answer then
    // sees it answered or broken (a dropped promise) and finishes, so the pools that run
    // such work can be joined. Main thread only.
    virtual void end_posted_work() = 0;
};

}  // namespace tamsel::shell
