#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <thread>

#include "base/guarded.h"
#include "engine/preferences/change_notices.h"
#include "engine/preferences/settings.h"

namespace tamsel {

// What the settings lock guards.
struct StoredSettings {
    Settings settings;
    // The last change that is to reach the file through the saver.
    std::chrono::steady_clock::time_point last_change;
    // Fixed at start-up: false when the settings file could be neither read nor set aside.
    bool saving_enabled = true;
};

struct SaverTiming {
    // A burst of changes is written once it has been quiet this long. Dragging a window
    // changes the settings many times a second; this keeps that to one write per burst.
    std::chrono::nanoseconds quiet_period = std::chrono::milliseconds(500);
};

// The application's settings: the file's path, the settings under one lock, and the
// "settings-saver" thread that writes the file once a burst of changes has settled.
// Commands that change settings save the file themselves while they hold the lock; the
// saver serves the changes that only record themselves (window moves and resizes).
class SettingsStore {
    struct Private {};

  public:
    // Finishes start-up with settings already loaded: saves them once when the file is
    // writable (a failure is returned and must stop start-up), otherwise says on standard
    // error that nothing will be saved; then starts the saver thread.
    static Result<std::unique_ptr<SettingsStore>> start(std::filesystem::path path,
                                                        LoadedSettings loaded,
                                                        SaverTiming timing = {});

    SettingsStore(Private, std::filesystem::path path, LoadedSettings loaded, SaverTiming timing);
    SettingsStore(SettingsStore const&) = delete;
    SettingsStore& operator=(SettingsStore const&) = delete;
    // Closes the change notices; a save that is due is made before the saver ends.
    ~SettingsStore();

    std::filesystem::path const& settings_path() const { return m_path; }
    Guarded<StoredSettings>& state() { return m_state; }

    // Applies `edit(Settings&)` under the lock, marks the change and wakes the saver. Fails
    // only on a poisoned lock, and then changes nothing.
    template <typename Edit>
    Result<void> record_change(Edit&& edit) {
        TRY(m_state.with_lock([&](StoredSettings& stored) {
            edit(stored.settings);
            stored.last_change = std::chrono::steady_clock::now();
        }));
        m_notices.send();
        return {};
    }

    // Wakes the saver without changing anything; never blocks.
    void send_change_notice() { m_notices.send(); }

    // With the lock held by the caller: saves when saving is enabled, and reports a failure
    // on standard error as "Could not save settings: ...".
    void save_or_report(StoredSettings const& locked) const;

    // The last save when the application exits; skipped on a poisoned lock.
    void save_at_exit();

    // How many times the saver thread has written the file.
    std::uint64_t saver_saves() const { return m_saver_saves.load(); }

  private:
    void saver_loop();
    bool wait_until_quiet();

    // Constant after construction.
    std::filesystem::path const m_path;
    SaverTiming const m_timing;

    ChangeNotices m_notices;
    Guarded<StoredSettings> m_state;
    std::atomic<std::uint64_t> m_saver_saves{0};
    // Declared last: it starts once everything it uses exists.
    std::thread m_saver;
};

}  // namespace tamsel
