/*
 * Checks how the settings for the two companies are named, read, validated and saved, and how a
 * lock keeps them from changing under a running action. Loading is lenient about absent and
 * unknown fields, while validation of a new value is strict and reports the first fault it meets.
 * Saving goes through a temporary file that is renamed, so the old settings survive a failed save.
 * Replacing the settings validates first, then waits for the request lock. An exception thrown
 * inside a locked action makes the lock refuse from then on.
 */
#include "engine/assistant/connections.h"

#include <future>

#include <gtest/gtest.h>

#include <thread>

#include "platform/files.h"
#include "scratch_tree.h"

namespace tamsel::assistant {
namespace {

namespace fs = std::filesystem;
using testing::ScratchTree;

// 120 characters is the longest name accepted. The second name covers capitals, digits and the
// marks / - . : and _, while spaces, line breaks, bytes outside ASCII and the empty name are
// refused.
TEST(ModelName, FollowsTheRule) {
    EXPECT_TRUE(is_model_name(std::string(120, 'a')));
    EXPECT_TRUE(is_model_name("Org/model-4.5:latest_v2"));
    for (std::string const& bad : {std::string(121, 'a'), std::string(), std::string("gpt 5"),
                                   std::string("mod\xC3\xA9l"), std::string("a\nb")})
        EXPECT_FALSE(is_model_name(bad)) << bad;
}

TEST(ConnectionsFile, MissingFileIsAnEmptyMapAndStaysMissing) {
    ScratchTree tree;
    auto connections = load_connections(tree.path());
    ASSERT_TRUE(connections);
    EXPECT_TRUE(connections->empty());
    EXPECT_FALSE(fs::exists(tree / connections_file_name));
}

TEST(ConnectionsFile, ReadsLooselyAndKeepsTheTwoCompanies) {
    ScratchTree tree;
    tree.write(connections_file_name,
               " {\"openai\" : {\"model\":\"m\",\"extra\":1},\n \"anthropic\":{\"enabled\":true},"
               "\"other\":{\"mode\":\"key\"}} \n");
    auto connections = load_connections(tree.path());
    ASSERT_TRUE(connections) << connections.error().render();
    // The fields are acknowledged, enabled, mode and model, in that order. What the file leaves
    // out becomes false or empty, and the unknown field "extra" and the company "other" are
    // dropped.
    Connections const expected = {{"anthropic", {false, true, "", ""}},
                                  {"openai", {false, false, "", "m"}}};
    EXPECT_EQ(*connections, expected);

    ASSERT_TRUE(save_connections(tree.path(), *connections));
    // Saving writes every field, without spaces and with sorted names, so the layout of the file
    // that was read does not survive.
    EXPECT_EQ(*platform::read_file(tree / connections_file_name),
              R"({"anthropic":{"acknowledged":false,"enabled":true,"mode":"","model":""},)"
              R"("openai":{"acknowledged":false,"enabled":false,"mode":"","model":"m"}})");
    EXPECT_EQ(*load_connections(tree.path()), expected);
}

TEST(ConnectionsFile, RefusesBrokenFiles) {
    // A repeated name, a value of the wrong type, a list at the top, text after the end and a file
    // cut short. Each must fail as a whole, not load in part.
    for (std::string const& text :
         {std::string(R"({"anthropic":{"enabled":true,"enabled":false}})"),
          std::string(R"({"anthropic":{"enabled":"yes"}})"), std::string(R"([])"),
          std::string(R"({"anthropic":{}} x)"), std::string("{")}) {
        SCOPED_TRACE(text);
        ScratchTree tree;
        tree.write(connections_file_name, text);
        EXPECT_FALSE(load_connections(tree.path()));
    }
}

TEST(ConnectionsFile, EmptyMapAndAStaleTemporaryFile) {
    ScratchTree tree;
    // The old content is longer than "{}", so writing over it without cutting it first would leave
    // a tail in the saved file.
    tree.write(connections_new_file_name, "left by a crash, longer than what comes next");
    ASSERT_TRUE(save_connections(tree.path(), {}));
    EXPECT_EQ(*platform::read_file(tree / connections_file_name), "{}");
    EXPECT_FALSE(fs::exists(tree / connections_new_file_name));
}

TEST(ConnectionsFile, FailedSaveKeepsTheOldFile) {
    ScratchTree tree;
    Connections old = {{"openai", {true, true, "key", "gpt-5.4-mini"}}};
    ASSERT_TRUE(save_connections(tree.path(), old));
    for (auto operation : {platform::fault::Operation::Write, platform::fault::Operation::Sync,
                           platform::fault::Operation::Rename}) {
        // The first call of the chosen operation fails. The reset must come before the file is
        // loaded again, so that no fault is left waiting for a later round.
        platform::fault::fail_nth(operation, 1);
        auto saved = save_connections(tree.path(), {});
        platform::fault::reset();
        EXPECT_FALSE(saved);
        EXPECT_EQ(*load_connections(tree.path()), old);
    }
}

TEST(ConnectionsValue, Validation) {
    struct Case {
        char const* value;
        char const* error;  // nullptr when accepted
    };
    // The mode is checked before the model, and its spelling is exact: "Key" is refused.
    // Subscription is accepted for anthropic but not for openai. A missing mode or model gets the
    // same error as a bad one.
    Case const cases[] = {
        {R"({})", nullptr},
        {R"({"openai":{"mode":"key","model":"gpt-5.4-mini"}})", nullptr},
        {R"({"anthropic":{"mode":"subscription","model":"claude-sonnet-4-6","enabled":true}})",
         nullptr},
        {R"({"openai":{"mode":"subscription","model":"gpt-5.4-mini"}})", invalid_mode_text},
        {R"({"anthropic":{"model":"m"}})", invalid_mode_text},
        {R"({"anthropic":{"mode":"Key","model":"m"}})", invalid_mode_text},
        {R"({"anthropic":{"mode":"key"}})", invalid_model_text},
        {R"({"anthropic":{"mode":"key","model":"a b"}})", invalid_model_text},
        {R"({"Anthropic":{"mode":"key","model":"m"}})", unknown_company_text},
        // Companies are checked in byte order: the unknown one comes first here.
        {R"({"openai":{"mode":"x"},"azure":{"mode":"key","model":"m"}})", unknown_company_text},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.value);
        auto checked = validate_connections_value(*json::parse(c.value));
        if (!c.error) {
            EXPECT_TRUE(checked) << checked.error().render();
        } else {
            ASSERT_FALSE(checked);
            EXPECT_EQ(checked.error().message(), c.error);
        }
    }
    // Wrong shapes must come back as errors too: a list at the top, and a number where a company's
    // settings belong.
    EXPECT_FALSE(validate_connections_value(json::Value::array()));
    EXPECT_FALSE(validate_connections_value(*json::parse(R"({"openai":3})")));
}

TEST(ReplaceConnections, WaitsForTheRunningActionAndRefusesBadValues) {
    ScratchTree tree;
    RequestLock lock;
    auto value = *json::parse(R"({"openai":{"mode":"key","model":"gpt-5.4-mini"}})");

    // Settings without a mode are refused before anything is written, so no file appears.
    auto bad = replace_connections(tree.path(), lock, *json::parse(R"({"openai":{}})"));
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message(), invalid_mode_text);
    EXPECT_FALSE(fs::exists(tree / connections_file_name));

    std::atomic<bool> replaced = false;
    std::thread importer;
    lock.with_lock([&](std::monostate&) {
        importer = std::thread([&] {
            EXPECT_TRUE(replace_connections(tree.path(), lock, value));
            replaced = true;
        });
        // Gives the other thread time to finish if it did not wait. Without the pause the two
        // checks below could pass merely because it had not started.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_FALSE(replaced);  // still waiting for the "question" to end
        EXPECT_FALSE(fs::exists(tree / connections_file_name));
    });
    // Must stay outside the locked action: the thread needs the lock to finish, so joining it
    // inside would wait forever.
    importer.join();
    EXPECT_TRUE(replaced);
    EXPECT_EQ(load_connections(tree.path())->at("openai").model, "gpt-5.4-mini");

    try {
        // The exception passes through to us and leaves the lock poisoned, so even a valid value
        // is refused below.
        lock.with_lock([](std::monostate&) { throw std::runtime_error("failed inside"); });
    } catch (std::runtime_error const&) {
    }
    auto poisoned = replace_connections(tree.path(), lock, value);
    ASSERT_FALSE(poisoned);
    EXPECT_EQ(poisoned.error().message(), settings_unavailable_text);
}

TEST(RequestLock, ASecondActionIsRefusedAtOnceAndAPoisonedLockStaysRefused) {
    RequestLock lock;
    auto nested = lock.try_with_lock([&](std::monostate&) -> Result<int> {
        // Another action while this one runs, from any thread, does not wait.
        auto second = std::async(std::launch::async, [&] {
                          // get() waits inside the outer action, so the lock is certainly held
                          // during the second attempt. If that attempt waited for the lock,
                          // neither could ever end.
                          return lock.try_with_lock([](std::monostate&) { return 2; });
                      }).get();
        EXPECT_FALSE(second);
        EXPECT_EQ(second.error().message(), request_running_text);
        return 1;
    });
    EXPECT_EQ(nested.value_or(0), 1);
    // A refusal and a normal return leave the lock usable.
    EXPECT_EQ(lock.try_with_lock([](std::monostate&) { return 3; }).value_or(0), 3);

    EXPECT_THROW(lock.try_with_lock([](std::monostate&) -> int { throw std::runtime_error("x"); }),
                 std::runtime_error);
    // Two attempts show that being refused does not clear the poison. The message is the same as
    // for a lock that is busy.
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto refused = lock.try_with_lock([](std::monostate&) { return 4; });
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().message(), request_running_text);
    }
}

}  // namespace
}  // namespace tamsel::assistant
