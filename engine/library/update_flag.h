#pragma once

#include <atomic>

namespace tamsel {

// True while an update package is being installed over the program. The installer sets it
// as it enters its installing stage and clears it on every way out; the module refresh
// thread and the rescan command read it without any lock and leave the catalogue alone
// while it is set, so that no module file is opened while the program's files change.
bool update_installing();

// Holds the flag set for as long as it lives: the installation worker creates one when it
// reports its installing stage, and every way out of the installation, a failure or an
// exception included, clears the flag again. Nothing else writes the flag.
class UpdateInstallingScope {
  public:
    UpdateInstallingScope();
    ~UpdateInstallingScope();
    UpdateInstallingScope(UpdateInstallingScope const&) = delete;
    UpdateInstallingScope& operator=(UpdateInstallingScope const&) = delete;
};

}  // namespace tamsel
