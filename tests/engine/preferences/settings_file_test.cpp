/*
 * Checks how a settings record is loaded from and saved to disk, working on real files in a
 * scratch folder. A load never reports an error here: a missing file gives defaults, and
 * unreadable content is moved aside under a new name, with `writable` telling the caller whether
 * saving may go ahead. A save goes through a temporary file and a rename, so tests compare the
 * whole folder listing as well as the text, to catch leftovers. Failures in writing, syncing and
 * renaming are forced through the platform fault hooks, which the fixture resets.
 */
#include "engine/preferences/settings_file.h"

#include <gtest/gtest.h>

#include "engine/preferences/settings.h"
#include "platform/files.h"
#include "scratch.h"

namespace tamsel {
namespace {

using testing::read_text;
using testing::ScopedVariable;
using testing::ScratchFolder;
using testing::write_text;
namespace fault = platform::fault;
using Names = std::vector<std::string>;

// Compared byte for byte with a first save: two-space indent, no newline at the end, and floats
// that keep their `.0` while the integer `column` has none. A new or reordered setting must be
// changed here too.
constexpr std::string_view default_file_text = R"({
  "appearance": {
    "accent": "",
    "font": "Noto Sans",
    "size": 1.0,
    "spacing": 1.9,
    "column": 80,
    "density": "normal",
    "numbers": "superscript",
    "headings": true,
    "strong": "hover",
    "scrollbars": "hover",
    "animations": true
  },
  "theme": "system",
  "scale": 1.0,
  "scale_manual": null,
  "width": 1280.0,
  "height": 850.0,
  "maximized": false,
  "layout": null,
  "hidden": [],
  "book_order": "english",
  "reader": null,
  "hidden_books": [],
  "extra_folders": [],
  "named": [],
  "shortcuts": {},
  "preset": "Classic",
  "windows": {},
  "downloads_folder": null
})";

class SettingsFile : public ::testing::Test {
  protected:
    // A failed ASSERT leaves the test body early, yet this still runs, so an armed fault can't
    // reach the next test.
    void TearDown() override { fault::reset(); }

    ScratchFolder m_scratch;
    // Built from `m_scratch`, which must therefore stay declared before it. The subfolder does not
    // exist until something is written into it.
    std::filesystem::path m_path = m_scratch / "OrvelleTamsel" / "settings.json";
};

TEST_F(SettingsFile, LivesInTheRoamingFolderWhateverTheDataFolder) {
    ScopedVariable roaming("XDG_DATA_HOME", "/roaming/share");
    ScopedVariable data("TAMSEL_DATA_DIR", "/elsewhere");
    EXPECT_EQ(settings_file_path().value(), "/roaming/share/OrvelleTamsel/settings.json");
}

TEST_F(SettingsFile, MissingFileGivesDefaultsAndTheFirstSaveCreatesItsFolder) {
    auto loaded = Settings::load_file(m_path);
    EXPECT_TRUE(loaded.writable);
    EXPECT_EQ(loaded.settings, Settings{});
    ASSERT_TRUE(loaded.settings.save_file(m_path));
    EXPECT_EQ(read_text(m_path), default_file_text);
    // The exact listing also shows that no temporary file is left behind.
    EXPECT_EQ(m_scratch.names("OrvelleTamsel"), Names{"settings.json"});
}

TEST_F(SettingsFile, EmptyObjectLoadsAsDefaultsAndStays) {
    write_text(m_path, " {}\n");
    auto loaded = Settings::load_file(m_path);
    EXPECT_TRUE(loaded.writable);
    EXPECT_EQ(loaded.settings, Settings{});
    // Loading alone must not rewrite a good file, so even the odd spacing survives.
    EXPECT_EQ(read_text(m_path), " {}\n");
}

TEST_F(SettingsFile, RoundTripKeepsUnknownKeysBeforeAppearance) {
    // 9e4 is 90000, above the widest accepted window of 16000, so the load puts the default 1280.0
    // in its place.
    write_text(m_path,
               R"({"theme":"dark","from_newer_version":{"b":[1,2.5],"a":null},"width":9e4})");
    auto loaded = Settings::load_file(m_path);
    EXPECT_EQ(loaded.settings.theme, "dark");
    EXPECT_EQ(loaded.settings.width, 1280.0);  // normalised on load
    ASSERT_TRUE(loaded.settings.save_file(m_path));
    auto text = read_text(m_path);
    // Unknown keys come before the known ones, and the members inside them are sorted: `a` is
    // written before `b` although the input had them the other way round.
    EXPECT_TRUE(text.starts_with(R"({
  "from_newer_version": {
    "a": null,
    "b": [
      1,
      2.5
    ]
  },
  "appearance": {)"))
        << text;
    EXPECT_EQ(Settings::load_file(m_path).settings, loaded.settings);
}

TEST_F(SettingsFile, SavesANormalisedCopyAndLeavesTheCallersRecord) {
    Settings settings;
    // 9 lies outside the accepted scales, so the saved copy gets 1.0. The list is sorted and loses
    // its repeat. Both repairs happen on a copy, which is why the caller still sees 9 afterwards.
    settings.scale = 9;
    settings.hidden = {"search", "bible", "search"};
    ASSERT_TRUE(settings.save_file(m_path));
    EXPECT_EQ(settings.scale, 9);
    auto saved = Settings::from_json(read_text(m_path)).value();
    EXPECT_EQ(saved.scale, 1.0);
    EXPECT_EQ(saved.hidden, (std::vector<std::string>{"bible", "search"}));
}

TEST_F(SettingsFile, DamagedFileIsSetAsideAndDefaultsAreUsed) {
    // In order: empty text, an array, a byte order mark, trailing text, a wrong type for a known
    // key, a cut-off object, and bytes that are not UTF-8.
    std::string const damaged[] = {
        "", "[]", "\xEF\xBB\xBF{}", "{}x", "{\"width\":\"wide\"}", "{\"theme\":", "\xFF\xFE"};
    for (auto const& text : damaged) {
        SCOPED_TRACE(text);
        // Clears the name used by the previous round; otherwise the next file would be set aside
        // as `settings.json.damaged-2` and the listing below would not match.
        std::filesystem::remove_all(m_path.parent_path());
        write_text(m_path, text);
        auto loaded = Settings::load_file(m_path);
        EXPECT_TRUE(loaded.writable);
        EXPECT_EQ(loaded.settings, Settings{});
        EXPECT_EQ(m_scratch.names("OrvelleTamsel"), Names{"settings.json.damaged"});
        EXPECT_EQ(read_text(m_path.parent_path() / "settings.json.damaged"), text);
    }
}

TEST_F(SettingsFile, FolderInPlaceOfTheFileIsSetAsideWhole) {
    // Writing a file below `m_path` turns `settings.json` itself into a folder. It is moved with
    // its contents, which frees the name for the save that follows.
    write_text(m_path / "inside.txt", "mine");
    auto loaded = Settings::load_file(m_path);
    EXPECT_TRUE(loaded.writable);
    EXPECT_EQ(read_text(m_path.parent_path() / "settings.json.damaged" / "inside.txt"), "mine");
    ASSERT_TRUE(loaded.settings.save_file(m_path));
    EXPECT_EQ(read_text(m_path), default_file_text);
}

// The plain `.damaged` name is tried first, then the numbers from 2 up to 99. A name already taken
// is skipped, so older copies are never overwritten.
TEST_F(SettingsFile, DamagedFileTakesTheFirstFreeNumberedName) {
    auto folder = m_path.parent_path();
    write_text(folder / "settings.json.damaged", "first");
    write_text(m_path, "second");
    EXPECT_TRUE(Settings::load_file(m_path).writable);
    EXPECT_EQ(read_text(folder / "settings.json.damaged-2"), "second");
    EXPECT_EQ(read_text(folder / "settings.json.damaged"), "first");

    // Number 2 was used by the load above and 98 goes to the link below, so filling 3 to 97 leaves
    // 99 as the only free name.
    for (int number = 3; number <= 97; ++number)
        write_text(folder / ("settings.json.damaged-" + std::to_string(number)), "old");
    // A dangling link takes its name too: names are looked up without following links.
    std::filesystem::create_symlink("nowhere", folder / "settings.json.damaged-98");
    write_text(m_path, "hundredth");
    EXPECT_TRUE(Settings::load_file(m_path).writable);
    EXPECT_EQ(read_text(folder / "settings.json.damaged-99"), "hundredth");
}

TEST_F(SettingsFile, DamagedFileStaysWhenEveryNameIsTaken) {
    auto folder = m_path.parent_path();
    write_text(folder / "settings.json.damaged", "old");
    // With the plain name, this takes all 99 candidates: one plain and 98 numbered. Adding
    // `settings.json` itself gives the 100 entries counted at the end.
    for (int number = 2; number <= 99; ++number)
        write_text(folder / ("settings.json.damaged-" + std::to_string(number)), "old");
    write_text(m_path, "[not settings");
    auto loaded = Settings::load_file(m_path);
    // Since the bad file could not be moved, a later save would destroy it; the flag tells the
    // caller to hold off.
    EXPECT_FALSE(loaded.writable);
    EXPECT_EQ(loaded.settings, Settings{});
    EXPECT_EQ(read_text(m_path), "[not settings");
    EXPECT_EQ(m_scratch.names("OrvelleTamsel").size(), 100u);
}

TEST_F(SettingsFile, FailedSaveKeepsTheOldFileWhole) {
    Settings old_settings;
    old_settings.theme = "dark";
    ASSERT_TRUE(old_settings.save_file(m_path));
    auto const old_text = read_text(m_path);
    Settings new_settings;
    new_settings.theme = "light";
    for (auto operation :
         {fault::Operation::Write, fault::Operation::Sync, fault::Operation::Rename}) {
        SCOPED_TRACE(static_cast<int>(operation));
        // Makes the next such operation fail once. Whichever step breaks, the old file must be
        // intact and the temporary removed.
        fault::fail_nth(operation, 1);
        auto saved = new_settings.save_file(m_path);
        ASSERT_FALSE(saved);
        EXPECT_EQ(saved.error().render(), "Input/output error (os error 5)");
        EXPECT_EQ(read_text(m_path), old_text);
        EXPECT_EQ(m_scratch.names("OrvelleTamsel"), Names{"settings.json"});
    }
    // Works without a reset because the single armed failure has been used up by then.
    ASSERT_TRUE(new_settings.save_file(m_path));
    EXPECT_EQ(Settings::load_file(m_path).settings.theme, "light");
}

TEST_F(SettingsFile, TemporaryLeftByACrashDoesNotBlockSaving) {
    // The same name a save uses for its temporary, holding a half-written object. The save must
    // replace it, and the rename then makes it disappear.
    write_text(m_path.parent_path() / "settings.json.new", "{\"theme\":\"da");
    ASSERT_TRUE(Settings{}.save_file(m_path));
    EXPECT_EQ(read_text(m_path), default_file_text);
    EXPECT_EQ(m_scratch.names("OrvelleTamsel"), Names{"settings.json"});
}

TEST_F(SettingsFile, PathThatIsNotUtf8FailsTheSaveAndChangesNothing) {
    ASSERT_TRUE(Settings{}.save_file(m_path));
    Settings settings;
    // The byte 0xFF never occurs in UTF-8, so the record can't be turned into JSON text and the
    // existing file is left as it was.
    settings.extra_folders = {"/modules\xFF"};
    EXPECT_EQ(settings.save_file(m_path).error().render(),
              "path contains invalid UTF-8 characters");
    EXPECT_EQ(read_text(m_path), default_file_text);
    EXPECT_EQ(m_scratch.names("OrvelleTamsel"), Names{"settings.json"});
}

TEST_F(SettingsFile, SaveFailsWhenItsFolderCannotBeCreated) {
    // A plain file stands where the parent folder would have to be, so creating that folder fails.
    write_text(m_scratch / "plain", "file");
    EXPECT_FALSE(Settings{}.save_file(m_scratch / "plain" / "settings.json"));
}

TEST_F(SettingsFile, WindowSizeCountsAsSavedOnlyWithNumericWidthAndHeight) {
    struct Case {
        std::string_view text;
        bool saved;
    };
    // Only presence and type matter: -3 counts as saved although no window can be that high.
    // Values that are not objects give no size instead of an error.
    Case const cases[] = {
        {R"({"width":1000,"height":700.5})", true},
        {R"({"width":1.0,"height":-3})", true},
        {R"({"height":700})", false},
        {R"({"width":"1000","height":700})", false},
        {R"({"width":1000,"height":null})", false},
        {R"([1000,700])", false},
        {R"(1000)", false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(saved_window_size(json::parse(c.text).value()).has_value(), c.saved);
    }
    EXPECT_FALSE(saved_window_size(std::nullopt));
}

TEST_F(SettingsFile, LoadedSizeWithoutSavedSizeMeansNoneWasSaved) {
    write_text(m_path, R"({"height":900})");
    auto loaded = Settings::load_file(m_path);
    // The load fills in the missing width, so the record alone can't tell a saved size from a
    // default one. `read_saved_window_size` looks at the file itself and wants both numbers.
    EXPECT_EQ(loaded.settings.width, 1280.0);
    EXPECT_EQ(loaded.settings.height, 900.0);
    EXPECT_FALSE(read_saved_window_size(m_path));

    write_text(m_path, R"({"width":1100,"height":900})");
    EXPECT_TRUE(read_saved_window_size(m_path));

    // A damaged file is gone by the second read.
    write_text(m_path, R"({"width":"wide","height":900})");
    Settings::load_file(m_path);
    EXPECT_FALSE(read_saved_window_size(m_path));
}

}  // namespace
}  // namespace tamsel
