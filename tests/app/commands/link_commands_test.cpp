/*
 * Tests how a note's link reaches the system's xdg-open. The fixture lets a test put a recording
 * shell script first on PATH, so the test sees the exact argument that the open_note_link call
 * passed on. Refused addresses must leave no record, accepted ones must arrive unchanged, and
 * ended handlers must be reaped. PATH belongs to the whole process, so the fixture puts it back
 * after each test.
 */
#include "app/commands/link_commands.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "tests/app/state/app_fixture.h"

namespace tamsel::testing {
namespace {

class LinkCommands : public AppTest {
  protected:
    void SetUp() override {
        AppTest::SetUp();
        // Kept before a test changes it, to restore it later and to append it after the fake
        // opener's folder, where the script still has to find mv.
        if (char const* path = std::getenv("PATH"))
            m_path = path;
        ASSERT_TRUE(start());
    }
    void TearDown() override {
        ::setenv("PATH", m_path.c_str(), 1);
        AppTest::TearDown();
    }
    // An xdg-open of the test's own at the front of the search path: it writes the count of
    // its arguments and each argument on a line of `record`, then ends.
    void install_fake_opener() {
        auto folder = m_root / "bin";
        fs::create_directories(folder);
        // The script writes a .part file and renames it, so opened.txt appears only when complete
        // and the poll below can't read half a record.
        std::ofstream(folder / "xdg-open")
            << "#!/bin/sh\n{ echo \"$#\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > \""
            << record().string() << ".part\"\nmv \"" << record().string() << ".part\" \""
            << record().string() << "\"\n";
        fs::permissions(folder / "xdg-open", fs::perms::owner_all);
        ::setenv("PATH", (folder.string() + ":" + m_path).c_str(), 1);
    }
    fs::path record() const { return m_root / "opened.txt"; }
    std::string wait_for_record() {
        // Gives up after 2000 ticks of 5 ms, about 10 s. The record is removed once read, so the
        // next address can't be matched against an old one.
        for (int tick = 0; tick < 2000 && !fs::exists(record()); ++tick)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        auto text = read_text(record());
        fs::remove(record());
        return text;
    }
    // Children of this process that have ended but were not reaped.
    static int zombie_children() {
        int zombies = 0;
        auto const self = std::to_string(::getpid());
        for (auto const& entry : fs::directory_iterator("/proc")) {
            std::ifstream stat(entry.path() / "stat");
            std::string line;
            if (!std::getline(stat, line))
                continue;
            // The program name may itself hold spaces or ')', so fields are counted from the last
            // one: in "42 (sh) Z 7" close is 6, the state is at 8 and the parent's id starts at
            // 10.
            auto const close = line.rfind(')');
            if (close == std::string::npos || close + 4 > line.size())
                continue;
            char const state = line[close + 2];
            auto const rest = line.substr(close + 4);
            if (state == 'Z' && rest.substr(0, rest.find(' ')) == self)
                ++zombies;
        }
        return zombies;
    }

    std::string m_path;
};

TEST_F(LinkCommands, RefusesAddressesThatAreNotWebOrMail) {
    install_fake_opener();
    char const* const refused[] = {
        "",
        "https:/",
        "mailto",
        "HTTPS://EXAMPLE",
        "Http://x.org",
        "ftp://x.org",
        "file:///etc/passwd",
        "javascript:alert(1)",
        "/relative/page",
        "http://a\tb",
        "http://a\nb",
        "https://x\x7f",
        "https://x\u0085y",
        "mailto:a\u009f",
    };
    for (auto url : refused) {
        SCOPED_TRACE(url);
        auto answer = call("open_note_link", {{"url", url}});
        EXPECT_FALSE(answer.ok);
        EXPECT_EQ(answer.text, "Unsupported link");
    }
    auto missing = call("open_note_link");
    EXPECT_EQ(missing.text,
              "invalid args `url` for command `open_note_link`: command open_note_link missing "
              "required key url");
    // A handler runs on its own, so a wrongly started one needs time to write before a missing
    // record means anything.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(fs::exists(record()));
}

TEST_F(LinkCommands, HandsTheAddressToXdgOpenAsOneArgumentAndReapsIt) {
    install_fake_opener();
    char const* const accepted[] = {
        "mailto:",
        "http://",
        "https://example.org/a b?q=\"$(touch pwned)\";`id`&x=\u00e9",
    };
    for (auto url : accepted) {
        SCOPED_TRACE(url);
        auto answer = call("open_note_link", {{"url", url}});
        EXPECT_TRUE(answer.ok) << answer.text;
        EXPECT_EQ(answer.text, "null");
        // The leading 1 is the script's argument count; splitting the third address at its spaces
        // would give more.
        EXPECT_EQ(wait_for_record(), "1\n" + std::string(url) + "\n");
    }
    EXPECT_FALSE(fs::exists(fs::current_path() / "pwned"));
    // Every handler has ended; its waiter reaps it soon after.
    int zombies = zombie_children();
    for (int tick = 0; tick < 400 && zombies > 0; ++tick) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        zombies = zombie_children();
    }
    EXPECT_EQ(zombies, 0);
}

TEST_F(LinkCommands, WithoutAnOpenerOnThePathTheSystemErrorIsAnswered) {
    ::setenv("PATH", (m_root / "empty").c_str(), 1);
    // PATH is now a folder this test never creates, so the lookup ends in ENOENT, which is 2 on
    // Linux.
    auto answer = call("open_note_link", {{"url", "https://example.org"}});
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.text, "No such file or directory (os error 2)");
}

TEST(LinkAddresses, ByteCountsAndSchemesAtTheirLimits) {
    using commands::is_supported_link;
    EXPECT_TRUE(is_supported_link("mailto:"));
    EXPECT_TRUE(is_supported_link("https://"));
    EXPECT_FALSE(is_supported_link("mailt:"));
    EXPECT_TRUE(is_supported_link("https://x\u00a0y"));  // U+00A0 is past the C1 controls
    EXPECT_FALSE(is_supported_link("https://x\xff"));    // not UTF-8
}

}  // namespace
}  // namespace tamsel::testing
