/*
 * Runs the store's backups against real SQLite files in a scratch folder: where they are written,
 * which files are listed and pruned, and what a preview or a restore makes of them. The store
 * reads its time from the fixture's m_now, so a test moves that member to choose the timestamp in
 * a file name and the day a backup counts for. Many tests plant copies, lookalikes or damaged
 * files beside a real backup and then compare the folder or the notes. Paths returned by
 * write_backup are passed on to preview and restore, and a restore hands back the path of the
 * backup it made first, through which it can be undone.
 */
#include "engine/notes/notes_backups.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <fstream>
#include <regex>

#include "engine/notes/notes_store.h"
#include "platform/files.h"
#include "tests/engine/notes/notes_fixture.h"

namespace tamsel::notes::testing {
namespace {

class NotesBackupTest : public NotesTest {
  protected:
    void TearDown() override {
        // An armed fault belongs to the process, not to this object. Clearing it here keeps a test
        // that ended early from breaking the file operations of the next one.
        platform::fault::reset();
        NotesTest::TearDown();
    }
    fs::path default_folder() const { return database_path().parent_path() / "backups"; }
    // Keeps the order it is given, because the order of a listing is itself under test.
    static std::vector<std::string> names(std::vector<fs::path> const& paths) {
        std::vector<std::string> out;
        for (auto const& path : paths)
            out.push_back(path.filename().string());
        return out;
    }
    static std::vector<std::string> folder_names(fs::path const& folder) {
        std::vector<std::string> out;
        for (auto const& entry : fs::directory_iterator(folder))
            out.push_back(entry.path().filename().string());
        // A directory iterator promises no order, so the names are sorted before they are
        // compared.
        std::ranges::sort(out);
        return out;
    }
    // A backup file named for `milliseconds`, copied from a real one.
    fs::path backup_named(fs::path const& real, std::uint64_t milliseconds) {
        // The time is the second piece between hyphens, where backup_timestamp looks for it. The
        // rest of the name need not be a real UUID.
        auto path =
            real.parent_path() / ("tamsel-" + std::to_string(milliseconds) + "-daily-test.sqlite");
        fs::copy_file(real, path);
        return path;
    }
};

constexpr std::int64_t day = milliseconds_per_day;

TEST_F(NotesBackupTest, TheFolderIsBesideTheDatabaseUntilAnAbsoluteOneIsChosen) {
    auto store = open_store();
    EXPECT_EQ(MUST(store.backup_folder()), default_folder());
    // Asking for the folder does not create it. The first backup written does.
    EXPECT_FALSE(fs::exists(default_folder()));
    auto first = MUST(store.write_backup("manual"));
    EXPECT_EQ(first.parent_path(), default_folder());

    for (auto relative : {"Notes", "", "./backups"}) {
        SCOPED_TRACE(relative);
        auto refused = store.set_backup_folder(relative);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().render(), relative_folder_text);
        // A refused folder must leave the earlier setting in force, so this is asked again after
        // each attempt.
        EXPECT_EQ(MUST(store.backup_folder()), default_folder());
    }

    auto const chosen = m_root / "chosen" / "deeper";
    // Neither "chosen" nor "deeper" exists yet, so the call has to create the parents as well.
    MUST(store.set_backup_folder(chosen.string()));
    EXPECT_TRUE(fs::is_directory(chosen));
    EXPECT_EQ(MUST(store.backup_folder()), chosen);
    // Backups of the earlier folder stay there and are no longer listed.
    EXPECT_TRUE(fs::exists(first));
    EXPECT_TRUE(MUST(store.list_backups()).empty());
    EXPECT_EQ(MUST(store.write_backup("daily")).parent_path(), chosen);
}

TEST_F(NotesBackupTest, ABackupIsAWholeStandaloneCopy) {
    auto store = open_store();
    auto note = MUST(store.save_item(study_note()));
    auto path = MUST(store.write_backup("before-restore"));

    // The name holds the fixture's time, the kind, which may contain a hyphen itself, and a random
    // UUID: the fixed 4 is its version and [89ab] its variant digit.
    std::regex const name(
        "tamsel-1750000000000-before-restore-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}"
        "-"
        "[0-9a-f]{12}\\.sqlite");
    EXPECT_TRUE(std::regex_match(path.filename().string(), name)) << path;
    // Only the backup is there: no temporary file, journal or log beside it.
    EXPECT_EQ(folder_names(default_folder()), std::vector{path.filename().string()});
    // Rollback-journal mode in the header (bytes 18 and 19 are 2 in write-ahead-log mode).
    std::ifstream in(path, std::ios::binary);
    // Twenty bytes reach just far enough for offsets 18 and 19. The header is read before the
    // query helpers below open the file, as their connections can write.
    char header[20];
    in.read(header, sizeof header);
    EXPECT_EQ(header[18], 1);
    EXPECT_EQ(header[19], 1);
    EXPECT_EQ(query_number(path, "PRAGMA user_version"), 2);
    EXPECT_EQ(query_text(path, "SELECT body FROM items"), note.to_body());

    // The kind is checked against a fixed set. "manual", "daily" and "before-restore" are accepted
    // in these tests.
    auto refused = store.write_backup("weekly");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().render(), invalid_backup_kind_text);
}

TEST_F(NotesBackupTest, AFailedWriteLeavesNoFileBehind) {
    auto store = open_store();
    MUST(store.save_item(study_note()));
    MUST(store.write_backup("manual"));
    auto const before = folder_names(default_folder());
    // Sync and rename are two separate points at which the write can break off. The folder already
    // holds one good backup, so the comparison also shows that a failure does not take that one
    // away.
    for (auto operation : {platform::fault::Operation::Sync, platform::fault::Operation::Rename}) {
        platform::fault::fail_nth(operation, 1);
        EXPECT_FALSE(store.write_backup("manual"));
        platform::fault::reset();
        EXPECT_EQ(folder_names(default_folder()), before);
    }
}

// A backup killed midway leaves its temporary file and SQLite's journal; the next start
// removes them, in a chosen folder too, and nothing else that only looks alike, nor the file
// of a backup that another writer is still making.
TEST_F(NotesBackupTest, LeftoversOfKilledBackupsAreRemovedAtTheNextStart) {
    auto const chosen = m_root / "chosen";
    {
        // The block closes this store before the leftovers are planted, so that the opening
        // further down is the next start.
        auto store = open_store();
        MUST(store.save_item(study_note()));
        MUST(store.set_backup_folder(chosen.string()));
        MUST(store.write_backup("manual"));
    }
    auto const kept = folder_names(chosen);
    // A leftover is ".tmp" with six letters or digits, alone or followed by "-journal". "short"
    // has five and "Toolong7" eight, so both stay, and so do the names with other characters or
    // without the prefix. The journal of Gone01 goes although its main file is already missing.
    for (auto name : {".tmpAb12cd", ".tmpAb12cd-journal", ".tmpGone01-journal", ".tmpLive01",
                      ".tmpshort", ".tmpToolong7", ".tmp-x-yz", "notes.tmp"})
        std::ofstream(chosen / name) << std::string(1 << 16, 'x');
    // Stands for the other writer. A flock lock belongs to the open file and not to the process,
    // so the store, which opens the file for itself, meets the lock even though the test runs in
    // the same process.
    int const live = ::open((chosen / ".tmpLive01").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(live, 0);
    ASSERT_EQ(::flock(live, LOCK_EX | LOCK_NB), 0);

    auto store = open_store();
    std::vector<std::string> expected = kept;
    for (auto name : {".tmp-x-yz", ".tmpLive01", ".tmpToolong7", ".tmpshort", "notes.tmp"})
        expected.push_back(name);
    std::ranges::sort(expected);
    EXPECT_EQ(folder_names(chosen), expected);
    ::close(live);
    // Closing the descriptor gave up the lock, so .tmpLive01 is now an ordinary leftover and the
    // one file removed.
    EXPECT_EQ(MUST(store.remove_backup_leftovers()), 1u);
    EXPECT_EQ(store.list_backups().value().size(), 1u);
}

TEST_F(NotesBackupTest, OnlyBackupFilesAreListedNewestFirst) {
    auto store = open_store();
    // One millisecond between the two backups is enough to fix their order in the listing.
    m_now = 1'700'000'000'000;
    auto older = MUST(store.write_backup("manual"));
    m_now = 1'700'000'000'001;
    auto newer = MUST(store.write_backup("daily"));
    // The first two decoys fail by ending and by beginning. "tamsel-notes.sqlite" fits both and is
    // listed although its name has no time in it. The directory and the link have fitting names
    // but are not regular files, and the link is left out even though it points to a real backup.
    std::ofstream(default_folder() / "tamsel-x.txt") << "x";
    std::ofstream(default_folder() / "other.sqlite") << "x";
    std::ofstream(default_folder() / "tamsel-notes.sqlite") << "x";
    fs::create_directory(default_folder() / "tamsel-1-daily.sqlite");
    fs::create_symlink(older, default_folder() / "tamsel-2-daily-link.sqlite");

    EXPECT_EQ(names(MUST(store.list_backups())),
              (std::vector<std::string>{"tamsel-notes.sqlite", newer.filename().string(),
                                        older.filename().string()}));
}

TEST_F(NotesBackupTest, TheDailyBackupIsWrittenOncePerUtcDay) {
    auto store = open_store();
    // The division drops the time of day: 1750000000000 / 86400000 is 20254, and 20254 * 86400000
    // is 1749945600000.
    auto const today = m_now / day * day;  // 00:00:00.000 UTC of the fixture's day

    // A manual backup at the first moment of the day counts for the whole day...
    m_now = today;
    MUST(store.write_backup("manual"));
    // The last millisecond of the same day. Neither call adds a file, because the manual backup
    // already stands for this day.
    m_now = today + day - 1;
    MUST(store.daily_backup());
    MUST(store.daily_backup());
    EXPECT_EQ(MUST(store.list_backups()).size(), 1u);

    // ...and a daily one written at its last moment does not count for the next.
    m_now = today + 2 * day - 1;
    MUST(store.daily_backup());
    // One millisecond later a new day has begun, so this call writes again. The one five seconds
    // after it finds that backup and writes nothing, which leaves three files in total.
    m_now = today + 2 * day;
    MUST(store.daily_backup());
    m_now = today + 2 * day + 5000;
    MUST(store.daily_backup());
    auto listed = MUST(store.list_backups());
    ASSERT_EQ(listed.size(), 3u);
    // The listing is newest first, so index 0 is the backup of the last day and index 1 the one
    // written a millisecond before it.
    EXPECT_EQ(backup_timestamp(listed[0]), today + 2 * day);
    EXPECT_EQ(backup_timestamp(listed[1]), today + 2 * day - 1);
    EXPECT_NE(listed[1].filename().string().find("-daily-"), std::string::npos);
}

TEST_F(NotesBackupTest, BackupsThirtyDaysOldArePruned) {
    auto store = open_store();
    auto const today = m_now / day * day;
    m_now = today;
    auto real = MUST(store.write_backup("manual"));
    auto thirty = backup_named(real, today - 29 * day - 1);   // last moment of day -30
    auto twenty_nine = backup_named(real, today - 29 * day);  // first moment of day -29
    // A timestamp of 1 lies in January 1970, far behind the limit.
    auto ancient = backup_named(real, 1);
    // A time ahead of the clock is no reason to prune, as happens when the clock has been set
    // back.
    auto future = backup_named(real, today + 40 * day);
    std::ofstream(default_folder() / "tamsel-notes.sqlite") << "x";

    // At this moment the copy of day -29 is one millisecond short of thirty full days old. The
    // limit is counted from midnight, so the hour of the call does not matter.
    m_now = today + day - 1;
    // Pruning takes place even though this call has no backup to write.
    MUST(store.daily_backup());
    EXPECT_FALSE(fs::exists(thirty));
    EXPECT_FALSE(fs::exists(ancient));
    EXPECT_TRUE(fs::exists(twenty_nine));
    EXPECT_TRUE(fs::exists(future));
    EXPECT_TRUE(fs::exists(real));
    EXPECT_TRUE(fs::exists(default_folder() / "tamsel-notes.sqlite"));
    // The manual backup of today stood for the day: no daily one was added.
    EXPECT_EQ(MUST(store.list_backups()).size(), 4u);
}

TEST_F(NotesBackupTest, BackupTimestampsComeFromTheSecondPiece) {
    struct Case {
        char const* name;
        std::optional<std::uint64_t> time;
    };
    // A leading plus sign is read as part of the number, and neither a kind nor an ending is
    // required. Two hyphens in a row make the second piece empty, so "-1" is not seen as a
    // negative time. 18446744073709551616 is 2^64, one more than the type holds.
    Case const cases[] = {
        {"tamsel-1750000000000-daily-x.sqlite", 1750000000000},
        {"tamsel-+42-manual.sqlite", 42},
        {"tamsel-42", 42},
        {"tamsel-notes.sqlite", std::nullopt},
        {"tamsel--1-daily.sqlite", std::nullopt},
        {"tamsel-18446744073709551616-daily.sqlite", std::nullopt},
        {"tamsel.sqlite", std::nullopt},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(backup_timestamp(fs::path("/b") / c.name), c.time);
    }
}

TEST_F(NotesBackupTest, PreviewReadsAListedBackupWithoutChangingIt) {
    auto store = open_store();
    auto kept = study_note("kept");
    // The saved copy is kept, since its revision and time are what the backup contains.
    kept = MUST(store.save_item(kept));
    auto gone = study_note("gone");
    gone.deleted = true;
    MUST(store.save_item(gone));
    auto path = MUST(store.write_backup("manual"));
    // Together with the folder's contents this shows that reading leaves the file untouched and
    // puts no journal or log beside it.
    auto const before = fs::last_write_time(path);

    // The path is matched component by component.
    auto doubled = (path.parent_path().string() + "//" + path.filename().string());
    auto items = store.preview_backup(doubled);
    ASSERT_TRUE(items) << items.error().render();
    ASSERT_EQ(items->size(), 2u);
    EXPECT_EQ(folder_names(default_folder()), std::vector{path.filename().string()});
    EXPECT_EQ(fs::last_write_time(path), before);
    auto by_title = [&](std::string const& title) {
        // The result is dereferenced without a test for the end, so ask just for titles that are
        // in the backup.
        return *std::ranges::find(*items, title, &Item::title);
    };
    EXPECT_EQ(by_title("kept").to_body(), kept.to_body());
    EXPECT_TRUE(by_title("gone").deleted);

    // The copy has the same name and the same bytes. Being in the backup folder is what decides,
    // not the contents.
    auto outside = m_root / path.filename();
    fs::copy_file(path, outside);
    auto refused = store.preview_backup(outside.string());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().render(), unlisted_backup_text);
}

TEST_F(NotesBackupTest, PreviewRefusesDamagedAndUnknownBackups) {
    auto store = open_store();
    // 200 notes with more than 2000 bytes each make a file of over 400000 bytes, so that cutting
    // it in half takes away pages that hold notes.
    for (int index = 0; index < 200; ++index) {
        auto note = study_note("note " + std::to_string(index));
        note.html = "<p>" + std::string(2000, 'x') + "</p>";
        MUST(store.save_item(note));
    }
    m_now = 1'700'000'000'000;
    auto truncated = MUST(store.write_backup("manual"));
    fs::resize_file(truncated, fs::file_size(truncated) / 2);
    auto result = store.preview_backup(truncated.string());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().render(), damaged_backup_text);

    m_now += 1;
    // The name is that of a proper backup, so the file is listed and the refusal has to come from
    // its contents.
    auto garbage = default_folder() / "tamsel-1700000000001-manual-x.sqlite";
    std::ofstream(garbage) << std::string(4096, 'x');
    EXPECT_FALSE(store.preview_backup(garbage.string()));

    m_now += 1;
    auto future = MUST(store.write_backup("manual"));
    // The store writes version 2, so 3 stands for a layout it does not know, in a file that is
    // otherwise intact.
    run_sql(future, "PRAGMA user_version=3");
    result = store.preview_backup(future.string());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().render(), backup_version_text);

    // A restore of a refused backup writes no before-restore backup and changes nothing.
    auto const listed = MUST(store.list_backups()).size();
    EXPECT_FALSE(store.restore_backup(truncated.string()));
    EXPECT_EQ(MUST(store.list_backups()).size(), listed);
    EXPECT_EQ(MUST(store.list_summaries()).size(), 200u);
}

TEST_F(NotesBackupTest, AnOlderLayoutBackupPreviews) {
    auto store = open_store();
    // No backup has been written yet, so the folder has to be made by hand.
    fs::create_directories(default_folder());
    auto old = default_folder() / "tamsel-1600000000000-manual-old.sqlite";
    auto body = study_note("old").to_body();
    // The first layout has no summary column, so the preview must work from the bodies. The body
    // goes between single quotes as it is, which works because study_note puts no apostrophe in
    // it.
    run_sql(old,
            "CREATE TABLE items(id TEXT PRIMARY KEY, revision INTEGER NOT NULL, body TEXT "
            "NOT NULL); PRAGMA user_version=1; INSERT INTO items VALUES('x',0,'" +
                body + "')");
    auto items = store.preview_backup(old.string());
    ASSERT_TRUE(items) << items.error().render();
    ASSERT_EQ(items->size(), 1u);
    EXPECT_EQ(items->front().title, "old");
}

TEST_F(NotesBackupTest, RestoreRaisesEveryRevisionAndCanBeUndone) {
    auto store = open_store();
    auto kept = study_note("at backup");
    // Each save takes the item returned by the one before. Passing the first item again would be
    // refused as stale.
    for (int save = 0; save < 3; ++save)
        kept = MUST(store.save_item(kept));
    ASSERT_EQ(kept.revision, 3u);
    // The clock moves before each backup so that their names sort in the order they were made.
    m_now += 1;
    auto backup = MUST(store.write_backup("manual"));

    auto const backed_up = kept;
    kept.title = "after backup";
    for (int save = 0; save < 4; ++save)
        kept = MUST(store.save_item(kept));
    ASSERT_EQ(kept.revision, 7u);
    // This note is missing from the backup. It shows what a restore does with notes it has no copy
    // of.
    auto later = MUST(store.save_item(study_note("written later")));

    m_now += 1;
    auto before_restore = store.restore_backup(backup.string());
    ASSERT_TRUE(before_restore) << before_restore.error().render();
    EXPECT_NE(before_restore->filename().string().find("-before-restore-"), std::string::npos);
    EXPECT_EQ(MUST(store.list_backups()).front(), *before_restore);

    auto restored = MUST(read_note_body(store, kept.id));
    EXPECT_EQ(restored.title, "at backup");
    EXPECT_EQ(restored.html, backed_up.html);
    // One more than the stored 7, not the 3 from the backup or a 4 after it. Going back to a lower
    // number would let a window that holds an old revision overwrite the restored note.
    EXPECT_EQ(restored.revision, 8u);
    EXPECT_EQ(restored.changed, static_cast<std::uint64_t>(m_now));
    auto hidden = MUST(read_note_body(store, later.id));
    // A note unknown to the backup is marked deleted rather than removed, with its revision raised
    // from 1 to 2. Its row stays, so the undo below can bring it back.
    EXPECT_TRUE(hidden.deleted);
    EXPECT_EQ(hidden.revision, 2u);
    // A window still holding revision 7 is told that the note changed.
    auto stale = store.save_item(kept);
    ASSERT_FALSE(stale);
    EXPECT_EQ(stale.error().render(), changed_elsewhere_text);

    m_now += 1;
    // The undo is itself a restore, so the revisions rise once more, 8 to 9 and 2 to 3, while
    // titles and deletion marks return to what they were before the first restore.
    MUST(store.restore_backup(before_restore->string()));
    auto undone = MUST(read_note_body(store, kept.id));
    EXPECT_EQ(undone.title, "after backup");
    EXPECT_EQ(undone.revision, 9u);
    auto back = MUST(read_note_body(store, later.id));
    EXPECT_FALSE(back.deleted);
    EXPECT_EQ(back.title, "written later");
    EXPECT_EQ(back.revision, 3u);
}

}  // namespace
}  // namespace tamsel::notes::testing
