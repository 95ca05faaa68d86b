/*
 * Builds one App on a fake shell inside a scratch folder and plays the page's part in talking to
 * it. SetUp points the environment at that folder before the App exists, start creates the main
 * window and runs the setup, and the call methods send JSON messages through the shell. Their
 * answers may come from tasks, so wait_for runs the posted work until one arrives. TearDown takes
 * things apart in the reverse order of their making.
 */
#include "tests/app/state/app_fixture.h"

#include <unistd.h>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/shell/app_config.h"

namespace tamsel::testing {

namespace {

std::string encode_base64(std::string_view bytes) {
    static constexpr char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t index = 0;
    for (; index + 2 < bytes.size(); index += 3) {
        // The casts matter where char is signed: a byte above 127 would otherwise spread its sign
        // over the other two. "Man" gives 0x4D616E, cut into 19, 22, 5 and 46, or "TWFu".
        unsigned const triple = (static_cast<unsigned char>(bytes[index]) << 16) |
                                (static_cast<unsigned char>(bytes[index + 1]) << 8) |
                                static_cast<unsigned char>(bytes[index + 2]);
        for (int shift = 18; shift >= 0; shift -= 6)
            out.push_back(alphabet[(triple >> shift) & 63]);
    }
    // One or two bytes are left over: "M" becomes "TQ==" and "Ma" becomes "TWE=".
    if (index < bytes.size()) {
        unsigned triple = static_cast<unsigned char>(bytes[index]) << 16;
        if (index + 1 < bytes.size())
            triple |= static_cast<unsigned char>(bytes[index + 1]) << 8;
        out.push_back(alphabet[(triple >> 18) & 63]);
        out.push_back(alphabet[(triple >> 12) & 63]);
        out.push_back(index + 1 < bytes.size() ? alphabet[(triple >> 6) & 63] : '=');
        out.push_back('=');
    }
    return out;
}

}  // namespace

void AppTest::SetUp() {
    auto const* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The process id and test name keep tests that run at the same time in separate folders.
    m_root = fs::temp_directory_path() / ("tamsel-app-" + std::to_string(::getpid()) + "-" +
                                          info->test_suite_name() + "-" + info->name());
    fs::remove_all(m_root);
    fs::create_directories(m_root / "resources");
    fs::create_directories(downloads_folder());
    ::setenv("XDG_DATA_HOME", (m_root / "roaming").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (m_root / "local").c_str(), 1);
    ::setenv("XDG_DOWNLOAD_DIR", downloads_folder().c_str(), 1);
    ::setenv("TAMSEL_DATA_DIR", data_folder().c_str(), 1);
    ::unsetenv("TAMSEL_TEST_PICK");
    m_app = std::make_unique<App>(m_shell, Started{std::chrono::steady_clock::now()});
    m_dispatcher = std::make_unique<commands::CommandDispatcher>(*m_app);
    m_shell.set_dispatcher(m_dispatcher.get());
}

void AppTest::TearDown() {
    // Tasks still running post their answers; the pools finish before the states go.
    m_dispatcher.reset();
    // Runs while the App still exists, since posted answers may refer to its states.
    m_shell.run_posted();
    m_app.reset();
    ::unsetenv("TAMSEL_DATA_DIR");
    ::unsetenv("XDG_DOWNLOAD_DIR");
    fs::remove_all(m_root);
}

Result<void> AppTest::start(SetupOptions options) {
    // setup_app fails without a main window, so this comes first.
    TRY(m_shell.create_window(shell::main_window_options()));
    if (!options.resource_folder)
        options.resource_folder = m_root / "resources";
    return setup_app(*m_app, options);
}

shell::FakeShell::PageAnswer AppTest::wait_for(
    std::shared_ptr<shell::FakeShell::PageAnswer> answer) {
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        m_shell.run_posted();
        // After ten seconds the answer is returned as it stands, so callers have to check answered
        // before they use the rest.
        if (answer->answered || std::chrono::steady_clock::now() > deadline)
            return *answer;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

shell::FakeShell::PageAnswer AppTest::call(std::string_view name, json::Value arguments,
                                           std::string const& label) {
    json::Value message = {{"kind", "invoke"},
                           {"key", m_shell.invoke_key()},
                           {"cmd", name},
                           {"args", std::move(arguments)}};
    return wait_for(m_shell.page_message(label, json::to_compact(message)));
}

shell::FakeShell::PageAnswer AppTest::call_with_bytes(std::string_view name,
                                                      std::string_view bytes) {
    json::Value message = {{"kind", "invoke"},
                           {"key", m_shell.invoke_key()},
                           {"cmd", name},
                           {"bytes", encode_base64(bytes)}};
    return wait_for(m_shell.page_message("main", json::to_compact(message)));
}

json::Value AppTest::value_of(std::string_view name, json::Value arguments,
                              std::string const& label) {
    auto answer = call(name, std::move(arguments), label);
    // A failed call is recorded but does not stop the test; text that does not parse then comes
    // back as a default json::Value.
    EXPECT_TRUE(answer.answered && answer.ok) << name << ": " << answer.text;
    auto parsed = json::parse(answer.text);
    return parsed ? *parsed : json::Value();
}

std::string AppTest::read_text(fs::path const& file) const {
    // A file that cannot be opened reads as an empty string, so a caller can't tell it from an
    // empty file.
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace tamsel::testing
