#pragma once

// What the tests of outside programs look at afterwards: whether the processes a stand-in
// named have ended. With the shared helpers for reading the files it wrote and for
// environment variables changed for one test only.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "tests/engine/preferences/scratch.h"

namespace tamsel::testing {

// Whether a process still runs; a zombie that nobody has reaped yet counts as ended.
inline bool is_running(std::string const& pid_text) {
    std::ifstream stat("/proc/" + pid_text + "/stat");
    std::string pid, name, state;
    if (!(stat >> pid >> name >> state))
        return false;
    return state != "Z";
}

// Every process id in `file`, one a line, has ended. A kill is delivered on its own time, so
// this waits a little.
inline bool all_ended(std::filesystem::path const& file) {
    std::istringstream pids(read_text(file));
    for (std::string pid; std::getline(pids, pid);) {
        for (int attempt = 0; attempt < 200 && is_running(pid); ++attempt)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (is_running(pid))
            return false;
    }
    return true;
}

}  // namespace tamsel::testing
