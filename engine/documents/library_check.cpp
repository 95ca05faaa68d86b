/*
 * Runs indexing passes on a background thread until the owning object is destroyed. After a first
 * wait the thread retries opening its library until that succeeds, then alternates passes and
 * pauses on that one Library, putting each outcome in the shared status text. The mutex, condition
 * variable and stop flag link the destructor to the waits, so a stop takes effect at a wait and
 * never in the middle of a pass.
 */
#include "engine/documents/library_check.h"

#include <optional>

#include "engine/documents/indexing_pass.h"
#include "engine/documents/library_database.h"
#include "platform/threads.h"

namespace tamsel {

namespace {

void set_status(LibraryStatus& status, std::string text) {
    // A poisoned status lock leaves the text as it was; the pass goes on.
    (void)status.with_lock([&](std::string& held) { held = std::move(text); });
}

}  // namespace

std::unique_ptr<LibraryCheckThread> LibraryCheckThread::start(std::filesystem::path data_folder,
                                                              std::shared_ptr<LibraryStatus> status,
                                                              LibraryCheckTiming timing,
                                                              ReaderLaunch launch) {
    // The private constructor rules out std::make_unique. The thread gets a raw pointer to this
    // heap object, which stays valid because the destructor joins before the members go.
    std::unique_ptr<LibraryCheckThread> thread(new LibraryCheckThread());
    thread->m_thread = std::thread(&LibraryCheckThread::run, thread.get(), std::move(data_folder),
                                   std::move(status), timing, std::move(launch));
    return thread;
}

LibraryCheckThread::~LibraryCheckThread() {
    {
        // Setting the flag under the mutex closes the gap between a waiter testing it and falling
        // asleep, where the notification would be lost.
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

bool LibraryCheckThread::rest(std::chrono::milliseconds time) {
    std::unique_lock lock(m_mutex);
    // wait_for returns the predicate's value, so a timeout gives true, and a stop, even one set
    // before the wait began, gives false at once.
    return !m_wake.wait_for(lock, time, [&] { return m_stopping; });
}

void LibraryCheckThread::run(std::filesystem::path data_folder,
                             std::shared_ptr<LibraryStatus> status, LibraryCheckTiming timing,
                             ReaderLaunch launch) {
    platform::set_current_thread_name("library-check");
    if (!rest(timing.first))
        return;
    std::optional<Library> library;
    while (!library) {
        auto opened = open_library(data_folder);
        if (opened) {
            library.emplace(std::move(*opened));
            break;
        }
        // Said, and tried again: a library that cannot be opened now may be later (a full
        // disk, a lock held too long), and a silent thread indexes nothing for ever.
        set_status(*status,
                   std::string(could_not_index_library_text) + ": " + opened.error().render());
        if (!rest(timing.between))
            return;
    }
    while (true) {
        set_status(*status, checking_library_text);
        auto const checked = check_library_folders(*library, launch);
        set_status(*status, checked ? std::string(library_checked_text)
                                    : std::string(could_not_index_library_text) + ": " +
                                          checked.error().render());
        if (!rest(timing.between))
            return;
    }
}

}  // namespace tamsel
