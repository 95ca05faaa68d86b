/*
 * Appends JSON values to a log file in a scratch folder and checks the stored bytes, the file
 * created and the errors. One append adds one line to the file named by its second argument, and
 * request_log_path gives the path that reading and clearing then work on.
 */
#include "engine/assistant/request_log.h"

#include <gtest/gtest.h>

#include "scratch_tree.h"

namespace tamsel::assistant {
namespace {

namespace fs = std::filesystem;
using testing::ScratchTree;

TEST(RequestLog, AppendsCompactSortedLines) {
    ScratchTree tree;
    // Members are out of order at every level, so the expected text shows sorting inside payload
    // too: z, a becomes a, z and the inner y, b becomes b, y.
    json::Value request = {
        {"transport", "key"}, {"round", 0},
        {"question", "Who?"}, {"payload", {{"z", 1}, {"a", {{"y", 2}, {"b", 3}}}}},
        {"kind", "request"},  {"endpoint", "https://api.example/v1/messages"}};
    ASSERT_TRUE(append_request_log(tree.path(), "anthropic", request));
    ASSERT_TRUE(append_request_log(tree.path(), "anthropic", {{"kind", "answer"}, {"answer", {}}}));
    auto text = read_request_log(request_log_path(tree.path(), "anthropic"));
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, R"({"endpoint":"https://api.example/v1/messages","kind":"request",)"
                     R"("payload":{"a":{"b":3,"y":2},"z":1},"question":"Who?","round":0,)"
                     R"("transport":"key"})"
                     "\n"
                     R"({"answer":null,"kind":"answer"})"
                     "\n");
    EXPECT_TRUE(fs::exists(tree / "anthropic.jsonl"));
    EXPECT_FALSE(fs::exists(tree / "openai.jsonl"));
}

TEST(RequestLog, ClearMakesAnEmptyFileAndAMissingLogReadsEmpty) {
    ScratchTree tree;
    fs::path path = request_log_path(tree.path(), "openai");
    // Nothing has been written yet: a missing log is a success with empty text, not an error.
    EXPECT_EQ(*read_request_log(path), "");
    ASSERT_TRUE(clear_request_log(path));
    EXPECT_TRUE(fs::exists(path));
    EXPECT_EQ(*read_request_log(path), "");
    ASSERT_TRUE(append_request_log(tree.path(), "openai", {{"kind", "model_list"}}));
    // The file holds a line by now, so a size of 0 shows that clearing truncates it.
    ASSERT_TRUE(clear_request_log(path));
    EXPECT_EQ(fs::file_size(path), 0u);
}

TEST(RequestLog, FailuresAreTheSystemsError) {
    ScratchTree tree;
    // Appending does not create the folder, so the system's code 2, no such file or directory,
    // must reach the message.
    auto appended = append_request_log(tree / "missing-folder", "openai", {{"kind", "x"}});
    ASSERT_FALSE(appended);
    EXPECT_NE(appended.error().message().find("(os error 2)"), std::string::npos);
    EXPECT_FALSE(clear_request_log(tree / "missing-folder/openai.jsonl"));
}

}  // namespace
}  // namespace tamsel::assistant
