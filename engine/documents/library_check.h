#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "base/guarded.h"
#include "base/result.h"
#include "engine/document_reader/reader_host.h"

namespace tamsel {

inline constexpr char const* checking_library_text = "Checking library folders\u2026";
inline constexpr char const* library_checked_text = "Library checked";
inline constexpr char const* could_not_index_library_text = "Could not index library";

struct LibraryCheckTiming {
    std::chrono::milliseconds first{2000};    // after start-up, before the first pass
    std::chrono::milliseconds between{5000};  // after each pass, and after a failed open
};

// The library status text, shared by the check thread, which replaces it around each pass,
// and the library's list reply, which copies it.
using LibraryStatus = Guarded<std::string>;

// The thread that keeps the library in line with its sources for the life of the program:
// it waits, opens its own Library and then runs a pass again and again with a pause after
// each. When the library cannot be opened the status says why and the open is tried again
// after the pause. Dropping it stops the thread at its next wait, or after the running
// pass, and joins it.
class LibraryCheckThread {
  public:
    static std::unique_ptr<LibraryCheckThread> start(std::filesystem::path data_folder,
                                                     std::shared_ptr<LibraryStatus> status,
                                                     LibraryCheckTiming timing = {},
                                                     ReaderLaunch launch = {});
    LibraryCheckThread(LibraryCheckThread const&) = delete;
    LibraryCheckThread& operator=(LibraryCheckThread const&) = delete;
    ~LibraryCheckThread();

  private:
    LibraryCheckThread() = default;
    void run(std::filesystem::path data_folder, std::shared_ptr<LibraryStatus> status,
             LibraryCheckTiming timing, ReaderLaunch launch);
    // Waits up to `time`; false once the thread is asked to stop.
    bool rest(std::chrono::milliseconds time);

    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping = false;  // guarded by m_mutex
    std::thread m_thread;
};

}  // namespace tamsel
