// A writer killed at any moment leaves the notes database readable, with every note at one
// whole revision: the old one or the new one, never a mixture; every backup it finished is
// whole, and the next start removes what the backup it was writing left.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <random>
#include <thread>

#include "engine/notes/notes_store.h"
#include "platform/file_descriptor.h"
#include "tests/engine/notes/notes_fixture.h"

namespace tamsel::notes::testing {
namespace {

constexpr int note_count = 6;
constexpr int rounds = 200;

// What a note holds at each revision: the title names it and the html's length and letter
// follow from it, so a note whose parts came from two revisions shows.
std::string title_for(std::uint64_t revision) {
    return "revision " + std::to_string(revision);
}
std::string html_for(std::uint64_t revision) {
    // From a few hundred bytes to about 40 KB: several pages of the database per save.
    auto const size = 200 + (revision * 7919) % 40'000;
    return "<p>" + std::string(size, static_cast<char>('a' + revision % 26)) + "</p>";
}

// Tells the test through `ready` once the store is open, then saves until it is killed.
[[noreturn]] void write_forever(fs::path const& data_folder, int ready) {
    auto store = NotesStore::open(data_folder);
    if (!store)
        ::_exit(2);
    if (!platform::write_all(ready, "\1"))
        ::_exit(6);
    for (int turn = 0;; ++turn) {
        auto listed = store->list_summaries();
        if (!listed || listed->empty())
            ::_exit(3);
        auto note = read_note_body(*store, (*listed)[turn % listed->size()].id);
        if (!note)
            ::_exit(4);
        note->title = title_for(note->revision + 1);
        note->html = html_for(note->revision + 1);
        if (!store->save_item(*note))
            ::_exit(5);
        if (turn % 3 == 1 && !store->write_backup("manual"))
            ::_exit(7);
    }
}

using NotesCrashTest = NotesTest;

TEST_F(NotesCrashTest, AWriterKilledAtRandomMomentsLeavesEveryNoteWhole) {
    {
        auto store = open_store();
        for (int index = 0; index < note_count; ++index) {
            auto note = study_note(title_for(1));
            note.html = html_for(1);
            auto saved = MUST(store.save_item(note));
            ASSERT_EQ(saved.html, html_for(1)) << "the cleaner changed the test's html";
        }
    }
    std::mt19937 random(20261226);
    std::uniform_int_distribution<int> pause_microseconds(0, 12'000);
    std::uint64_t saves_seen = 0;
    int rounds_with_saves = 0;
    int backups_seen = 0;
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE(round);
        // No connection of the test is open across the fork.
        int ends[2];
        ASSERT_EQ(::pipe(ends), 0);
        platform::FileDescriptor ready(ends[0]), ready_writer(ends[1]);
        pid_t const writer = ::fork();
        ASSERT_GE(writer, 0);
        if (writer == 0) {
            ready = platform::FileDescriptor();
            write_forever(data_folder(), ready_writer.get());
        }
        ready_writer = platform::FileDescriptor();
        // Most kills fall amid the saves, however slowly the machine opens the database;
        // every fourth may also fall while the writer opens it (and recovers the log).
        if (round % 4 != 0) {
            ASSERT_EQ(platform::read_up_to(ready.get(), 1).value().size(), 1u);
        }
        // Every tenth round lasts long enough for backups, which sync to the disk, to finish.
        auto const pause = round % 10 == 9 ? 200'000 : pause_microseconds(random);
        std::this_thread::sleep_for(std::chrono::microseconds(pause));
        ::kill(writer, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(writer, &status, 0), writer);
        ready =
            platform::FileDescriptor();  // open until now, so that the writer's signal never fails
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
            << "the writer stopped by itself: " << status;

        auto store = open_store();
        EXPECT_EQ(query_text(database_path(), "PRAGMA integrity_check"), "ok");
        EXPECT_EQ(query_number(database_path(),
                               "SELECT count(*) FROM items WHERE revision IS NOT "
                               "json_extract(body,'$.revision') OR summary IS NOT "
                               "json_remove(body,'$.html','$.document')"),
                  0);
        auto listed = MUST(store.list_summaries());
        ASSERT_EQ(listed.size(), static_cast<std::size_t>(note_count));
        std::uint64_t total = 0;
        for (auto const& summary : listed) {
            auto note = MUST(read_note_body(store, summary.id));
            EXPECT_EQ(note.revision, summary.revision);
            EXPECT_EQ(note.title, title_for(note.revision));
            EXPECT_EQ(note.html, html_for(note.revision));
            total += note.revision - 1;
        }
        if (total > saves_seen)
            ++rounds_with_saves;
        saves_seen = total;

        // Opening the store removed the killed backup's leftovers; each finished backup is a
        // whole copy. They are checked and removed, so that the folder stays small.
        auto const backups = store.backup_folder().value();
        std::error_code error;
        for (auto const& entry : fs::directory_iterator(backups, error)) {
            auto const name = entry.path().filename().string();
            ASSERT_FALSE(name.starts_with(".tmp")) << name << " was left";
            EXPECT_EQ(query_text(entry.path(), "PRAGMA integrity_check"), "ok") << name;
            EXPECT_EQ(query_number(entry.path(), "SELECT count(*) FROM items"), note_count);
            ++backups_seen;
            fs::remove(entry.path());
        }
    }
    // Saves went on in most rounds: at least 50 kills came amid saves and backups.
    EXPECT_GE(rounds_with_saves, 50);
    EXPECT_GT(backups_seen, 0);
}

}  // namespace
}  // namespace tamsel::notes::testing
