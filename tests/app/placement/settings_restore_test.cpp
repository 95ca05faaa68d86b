/*
 * Checks that restore_settings_before_update takes the reader state from a copy lying beside the
 * settings file. The function is given just the settings path, so the copy has to be found by its
 * name in the same folder. Each case writes a copy, makes the call, then looks at the settings and
 * at which files are left.
 */
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "app/placement/settings_restore.h"
#include "base/json.h"

namespace tamsel::testing {
namespace {

namespace fs = std::filesystem;

TEST(SettingsRestore, TakesOnlyAUsableReaderStateAndDeletesTheCopy) {
    auto const folder =
        fs::temp_directory_path() / ("tamsel-restore-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    auto const settings_file = folder / "settings.json";
    auto const copy = folder / "settings-before-update.json";
    json::Value const reader = {{"tabs", json::Value::array({"kjv"})}, {"key", "kjv"}};

    struct Case {
        char const* name;
        std::string copy;
        bool saving;
        bool restored, copy_kept, file_written;
    };
    // With saving on, even an unusable copy is deleted, but the settings file is written just for
    // a usable one. With saving off, the reader state still reaches the settings in memory while
    // the copy stays and no file is written.
    Case const cases[] = {
        {"usable", json::to_compact(json::Value{{"reader", reader}, {"theme", "dark"}}), true, true,
         false, true},
        {"saving disabled", json::to_compact(json::Value{{"reader", reader}}), false, true, true,
         false},
        {"tabs without key", R"({"reader":{"tabs":[]}})", true, false, false, false},
        {"key not text", R"({"reader":{"tabs":[],"key":3}})", true, false, false, false},
        {"not an object", "[1]", true, false, false, false},
        {"not JSON", "{reader", true, false, false, false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // A settings file left by an earlier case would count as written by this one.
        fs::remove(settings_file);
        std::ofstream(copy) << c.copy;
        Settings settings;
        placement::restore_settings_before_update(settings_file, settings, c.saving);
        EXPECT_EQ(settings.reader, c.restored ? reader : json::Value());
        EXPECT_EQ(settings.theme, "system");  // nothing but the reader is taken
        EXPECT_EQ(fs::exists(copy), c.copy_kept);
        EXPECT_EQ(fs::exists(settings_file), c.file_written);
    }
    fs::remove(copy);
    Settings untouched;
    placement::restore_settings_before_update(settings_file, untouched, true);
    EXPECT_EQ(untouched.reader, json::Value());
    fs::remove_all(folder);
}

}  // namespace
}  // namespace tamsel::testing
