/*
 * Takes the known release through to the installed program, one run at a time. install_update
 * holds the busy flag around install_update_worker, which passes its gates, downloads a checked
 * package and hands it to the method for the copy's kind. The flags in Updates are shared: cancel
 * is read by the download and install steps, and installed, set only after success, is what
 * start_installed_version asks for.
 */
#include "app/updates/install_update.h"

#include "app/updates/package_download.h"
#include "app/updates/package_install.h"
#include "app/updates/update_errors.h"
#include "engine/library/update_flag.h"

namespace tamsel::updates {

namespace {

constexpr char const* in_progress_text = "An update is already in progress.";
constexpr char const* could_not_finish_text = "The update could not finish.";
constexpr char const* check_first_text = "Check for updates first.";
constexpr char const* not_newer_text = "You already have this version or a newer one.";
constexpr char const* missing_text =
    "This version is not available for this system yet. Nothing was installed.";
constexpr char const* download_page_text = "Use the download page for this installation.";

// The method of the copy's kind. The Windows installer is not built here.
Result<void> install_by_kind(Updates& updates, Release const& release, PackageFile const& package) {
    switch (updates.kind) {
        case InstallKind::Deb:
            return install_deb_update(release, package, updates.pkexec, updates.cancel);
        case InstallKind::AppImage:
            return replace_portable(package.path(), updates.executable, updates.cancel);
        case InstallKind::Exe:
        case InstallKind::None:
            break;
    }
    return failure(update_invalid);
}

}  // namespace

Result<void> install_update(Updates& updates, ProgressSink const& progress) {
    // exchange sets the flag and returns its old value in one step, so of two simultaneous calls
    // just one sees false and goes on. A separate load and store could admit both.
    if (updates.busy.exchange(true))
        return failure(in_progress_text);
    // A cancel left over from an earlier run would otherwise stop this one at its first check.
    updates.cancel.store(false);
    Result<void> result;
    try {
        result = install_update_worker(updates, progress);
    } catch (...) {
        result = failure(could_not_finish_text);
    }
    updates.busy.store(false);
    return result;
}

Result<void> install_update_worker(Updates& updates, ProgressSink const& progress) {
    // The lambda returns a copy made under the lock, so the long download works on one fixed
    // release even if the shared one changes meanwhile.
    auto const release =
        TRY(updates.release.with_lock([](std::optional<Release>& known) { return known; }));
    if (!release)
        return failure(check_first_text);
    if (!TRY(is_newer_release(release->version)))
        return failure(not_newer_text);
    if (release->missing_for_this_system)
        return failure(missing_text);
    auto const kind = install_kind_name(updates.kind);
    if (!kind)
        return failure(download_page_text);

    auto const package = TRY(download_update_package(
        updates.source, *release, *kind, updates.download_folder, updates.cancel, progress));
    TRY(update_cancelled_check(updates.cancel));
    progress({.stage = "Installing", .received = 0, .total = 0});

    // The flag object lives as long as this lambda's body, so it spans the install step and
    // nothing after it.
    auto const installed = [&] {
        UpdateInstallingScope const flag;
        return install_by_kind(updates, *release, package);
    }();
    if (installed)
        updates.installed.store(true);
    return installed;
}

}  // namespace tamsel::updates
