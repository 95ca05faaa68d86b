#include "engine/preferences/settings_store.h"

#include <cstdio>
#include <system_error>

#include "platform/threads.h"

namespace tamsel {

using Clock = std::chrono::steady_clock;

Result<std::unique_ptr<SettingsStore>> SettingsStore::start(std::filesystem::path path,
                                                            LoadedSettings loaded,
                                                            SaverTiming timing) {
    if (loaded.writable)
        TRY(loaded.settings.save_file(path));
    else
        std::fputs("Settings file unreadable and could not be set aside; not saving\n", stderr);
    try {
        return std::make_unique<SettingsStore>(Private{}, std::move(path), std::move(loaded),
                                               timing);
    } catch (std::system_error const& error) {
        return failure(std::string("cannot start the settings saver: ") + error.what());
    }
}

SettingsStore::SettingsStore(Private, std::filesystem::path path, LoadedSettings loaded,
                             SaverTiming timing)
    : m_path(std::move(path)),
      m_timing(timing),
      m_state(StoredSettings{.settings = std::move(loaded.settings),
                             .last_change = Clock::now(),
                             .saving_enabled = loaded.writable}),
      m_saver([this] { saver_loop(); }) {}

SettingsStore::~SettingsStore() {
    m_notices.close();
    if (m_saver.joinable())
        m_saver.join();
}

void SettingsStore::save_or_report(StoredSettings const& locked) const {
    if (!locked.saving_enabled)
        return;
    if (auto saved = locked.settings.save_file(m_path); !saved)
        std::fprintf(stderr, "Could not save settings: %s\n", saved.error().render().c_str());
}

void SettingsStore::save_at_exit() {
    (void)m_state.with_lock([&](StoredSettings& stored) { save_or_report(stored); });
}

// Waits until no notice has come for the quiet period. Returns whether the channel closed.
bool SettingsStore::wait_until_quiet() {
    while (true) {
        auto received = m_notices.receive_for(m_timing.quiet_period);
        if (received != ChangeNotices::Received::Notice)
            return received == ChangeNotices::Received::Closed;
    }
}

void SettingsStore::saver_loop() {
    platform::set_current_thread_name("settings-saver");
    auto const quiet = m_timing.quiet_period;
    try {
        while (m_notices.receive() != ChangeNotices::Received::Closed) {
            bool closed = wait_until_quiet();
            while (true) {
                // The lock is held through the save, so that no command saves at the same
                // time on the one temporary name.
                auto remaining = m_state.with_lock([&](StoredSettings& stored) {
                    auto since =
                        std::max(Clock::duration::zero(), Clock::now() - stored.last_change);
                    if (since < quiet)
                        return std::chrono::duration_cast<std::chrono::nanoseconds>(quiet - since);
                    if (stored.saving_enabled) {
                        save_or_report(stored);
                        ++m_saver_saves;
                    }
                    return std::chrono::nanoseconds::zero();
                });
                if (!remaining)
                    return;  // poisoned: another holder failed inside
                if (*remaining == std::chrono::nanoseconds::zero())
                    break;
                // A change came later than the last notice. With the channel closed no
                // notice can come any more, so only the time is left to wait.
                if (closed)
                    std::this_thread::sleep_for(*remaining);
                else
                    closed = wait_until_quiet();
            }
        }
    } catch (...) {
        // A failure inside the lock has poisoned it; the saver ends silently, as it does for
        // a lock found poisoned.
    }
}

}  // namespace tamsel
