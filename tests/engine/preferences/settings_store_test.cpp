/*
 * Checks the store that keeps the settings in memory and writes them from a background saver.
 * Starting it saves once in the caller's thread; after that, a recorded change is written when no
 * further change has come for the quiet period. `save_at_exit` writes without waiting, and
 * destroying the store makes a save that is still due. The tests use real time and follow the
 * saver through its counter, so waits are bounded by polling.
 */
#include "engine/preferences/settings_store.h"

#include <chrono>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "platform/files.h"
#include "scratch.h"

namespace tamsel {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing::read_text;
using testing::ScratchFolder;
namespace fault = platform::fault;

// Short enough to keep the tests quick, long enough that a busy machine does not stall a
// burst of notices 10 ms apart into two bursts.
constexpr auto quiet = 150ms;

class SettingsSaver : public ::testing::Test {
  protected:
    void TearDown() override { fault::reset(); }

    std::unique_ptr<SettingsStore> start(bool writable = true) {
        // A short quiet period replaces the normal one. If the start fails, the test gets a null
        // pointer, and the error is only read in that case.
        auto store = SettingsStore::start(m_path, {.settings = {}, .writable = writable},
                                          {.quiet_period = quiet});
        EXPECT_TRUE(store) << store.error().render();
        return std::move(store).value_or(nullptr);
    }

    // Parses without normalising, so this is the number as written to the file.
    double saved_width() { return Settings::from_json(read_text(m_path)).value().width; }

    // Polls until the saver has written `count` times; false after a generous limit.
    static bool wait_for_saves(SettingsStore& store, std::uint64_t count) {
        auto const limit = Clock::now() + 10s;
        // A failed attempt raises the counter too, which `ReportsAFailedSaveAndKeepsSaving`
        // depends on.
        while (store.saver_saves() < count) {
            if (Clock::now() > limit)
                return false;
            std::this_thread::sleep_for(2ms);
        }
        return true;
    }

    ScratchFolder m_scratch;
    std::filesystem::path m_path = m_scratch / "OrvelleTamsel" / "settings.json";
};

TEST_F(SettingsSaver, StartSavesOnce) {
    auto store = start();
    EXPECT_EQ(saved_width(), 1280.0);
    // The save made by the start is not counted, so tests count the saver's own from zero.
    EXPECT_EQ(store->saver_saves(), 0u);
}

TEST_F(SettingsSaver, StartFailsWhenTheFirstSaveFails) {
    testing::write_text(m_scratch / "plain", "file");
    EXPECT_FALSE(SettingsStore::start(m_scratch / "plain" / "settings.json", {}));
}

TEST_F(SettingsSaver, WritesOnceABurstHasSettled) {
    auto store = start();
    Clock::time_point last_notice;
    // The 25 steps take at least 250 ms, longer than the quiet period. A saver that timed from the
    // first notice would write in the middle; this one must start over with each change. The last
    // step leaves 700 + 25 = 725.
    for (int step = 1; step <= 25; ++step) {
        ASSERT_TRUE(store->record_change([&](Settings& s) { s.width = 700 + step; }));
        last_notice = Clock::now();
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(store->saver_saves(), 0u) << "saved during the burst";
    ASSERT_TRUE(wait_for_saves(*store, 1));
    EXPECT_GE(Clock::now() - last_notice, quiet);
    EXPECT_EQ(saved_width(), 725.0);
    std::this_thread::sleep_for(3 * quiet);
    EXPECT_EQ(store->saver_saves(), 1u);

    // A later burst is written once more.
    ASSERT_TRUE(store->record_change([](Settings& s) { s.width = 800; }));
    ASSERT_TRUE(wait_for_saves(*store, 2));
    EXPECT_EQ(saved_width(), 800.0);
}

TEST_F(SettingsSaver, WaitsForQuietAfterTheLastRecordedChangeToo) {
    auto store = start();
    store->send_change_notice();
    // A change recorded without a notice still pushes the save back.
    std::this_thread::sleep_for(quiet / 2);
    // Goes around `record_change` to move `last_change` without waking the saver. The save was due
    // 150 ms after the notice; with a change about 75 ms in, it must now wait until about 225 ms.
    ASSERT_TRUE(store->state().with_lock([](StoredSettings& stored) {
        stored.settings.width = 900;
        stored.last_change = Clock::now();
    }));
    auto const changed = Clock::now();
    ASSERT_TRUE(wait_for_saves(*store, 1));
    EXPECT_GE(Clock::now() - changed, quiet);
    EXPECT_EQ(saved_width(), 900.0);
}

TEST_F(SettingsSaver, SavesAtExitAndMakesADueSaveBeforeItEnds) {
    auto store = start();
    ASSERT_TRUE(store->record_change([](Settings& s) { s.width = 1000; }));
    // Returns with the file written, although the quiet period has not passed.
    store->save_at_exit();
    EXPECT_EQ(saved_width(), 1000.0);

    ASSERT_TRUE(store->record_change([](Settings& s) { s.width = 1100; }));
    // The change is still waiting for quiet here. Destroying the store must write it before
    // returning, or the last change would be lost.
    store.reset();
    EXPECT_EQ(saved_width(), 1100.0);
}

TEST_F(SettingsSaver, ReportsAFailedSaveAndKeepsSaving) {
    auto store = start();
    // Armed only after the start, whose own save would otherwise use up the failure.
    fault::fail_nth(fault::Operation::Rename, 1);
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(store->record_change([](Settings& s) { s.width = 1000; }));
    ASSERT_TRUE(wait_for_saves(*store, 1));
    // Relies on the message being printed before the counter goes up, since the capture ends as
    // soon as the wait returns.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Could not save settings: Input/output error (os error 5)\n");
    EXPECT_EQ(saved_width(), 1280.0);

    ASSERT_TRUE(store->record_change([](Settings& s) { s.width = 1001; }));
    ASSERT_TRUE(wait_for_saves(*store, 2));
    EXPECT_EQ(saved_width(), 1001.0);
}

TEST_F(SettingsSaver, NeverWritesWhenSavingIsDisabled) {
    ::testing::internal::CaptureStderr();
    auto store = start(/*writable=*/false);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Settings file unreadable and could not be set aside; not saving\n");
    // Changes are still accepted in memory; only the writing is off. Not even the folder may be
    // created.
    ASSERT_TRUE(store->record_change([](Settings& s) { s.width = 1000; }));
    std::this_thread::sleep_for(3 * quiet);
    store->save_at_exit();
    store.reset();
    EXPECT_FALSE(std::filesystem::exists(m_path.parent_path()));
}

TEST_F(SettingsSaver, PoisonedLockStopsChangesAndTheExitSave) {
    auto store = start();
    // An exception inside the lock reaches the caller and marks the lock as poisoned. The width
    // was already 1000 by then, but the record may be half changed, so it must not reach the disk.
    EXPECT_THROW((void)store->state().with_lock([](StoredSettings& stored) {
        stored.settings.width = 1000;
        throw std::runtime_error("failed inside");
    }),
                 std::runtime_error);
    auto changed = store->record_change([](Settings& s) { s.width = 1001; });
    EXPECT_EQ(changed.error().render(), "poisoned lock: another task failed inside");
    // `record_change` has failed, so the notice is sent by hand to give the saver a reason to
    // write. The file must keep the 1280.0 from the start.
    store->send_change_notice();
    store->save_at_exit();
    store.reset();
    EXPECT_EQ(saved_width(), 1280.0);
}

}  // namespace
}  // namespace tamsel
