#include "engine/assistant/key_store.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "engine/assistant/connections.h"
#include "engine/assistant/request_log.h"
#include "platform/credential_store.h"

namespace tamsel::assistant {
namespace {

namespace fs = std::filesystem;

// Runs only inside the private keyring of with_private_keyring, under its own home folder.
bool in_private_keyring() {
    return std::getenv("TAMSEL_PRIVATE_KEYRING") != nullptr;
}
bool without_keyring() {
    return std::getenv("TAMSEL_NO_KEYRING") != nullptr;
}

TEST(ApiKey, StoresReadsBackAndReplacesPerCompany) {
    if (!in_private_keyring())
        GTEST_SKIP() << "run through with_private_keyring";
    auto none = credential_key("openai");
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().message(), no_key_text);

    ASSERT_TRUE(credential_key("openai", "sk-first"));
    ASSERT_TRUE(credential_key("anthropic", "sk-ant-other"));
    EXPECT_EQ(*credential_key("openai"), "sk-first");
    ASSERT_TRUE(credential_key("openai", "sk-second"));
    EXPECT_EQ(*credential_key("openai"), "sk-second");
    EXPECT_EQ(*credential_key("anthropic"), "sk-ant-other");
    // The item is the one the platform layer names.
    EXPECT_EQ(*platform::read_credential("Orvelle Tamsel assistant/openai", "orvelle-tamsel"),
              "sk-second");
}

TEST(ApiKey, LimitsAndRefusals) {
    if (!in_private_keyring())
        GTEST_SKIP() << "run through with_private_keyring";
    std::string const longest(max_key_bytes, 'k');
    ASSERT_TRUE(credential_key("anthropic", longest));
    EXPECT_EQ(*credential_key("anthropic"), longest);

    auto too_long = credential_key("anthropic", std::string(max_key_bytes + 1, 'k'));
    ASSERT_FALSE(too_long);
    EXPECT_EQ(too_long.error().message(), key_too_long_text);
    EXPECT_EQ(*credential_key("anthropic"), longest);  // nothing was stored

    for (char const* company : {"Anthropic", "azure", ""}) {
        EXPECT_EQ(credential_key(company, "k").error().message(), unknown_company_text);
        EXPECT_EQ(credential_key(company).error().message(), unknown_company_text);
    }

    // A key stored by something else that is not text is refused on reading.
    ASSERT_TRUE(
        platform::store_credential("Orvelle Tamsel assistant/openai", "orvelle-tamsel", "ab\xFF"));
    auto binary = credential_key("openai");
    ASSERT_FALSE(binary);
    EXPECT_EQ(binary.error().message(), "invalid utf-8 sequence from index 2");
}

TEST(ApiKey, NeverLandsInTheDataOrConfigFolders) {
    if (!in_private_keyring())
        GTEST_SKIP() << "run through with_private_keyring";
    std::string const key = "sk-tamsel-leak-probe-4b1d9e";
    fs::path const home = std::getenv("HOME");
    fs::path const assistant = home / "data/OrvelleTamsel/assistant";
    fs::create_directories(assistant);
    ASSERT_TRUE(credential_key("openai", key));
    ASSERT_TRUE(save_connections(assistant, {{"openai", {true, true, "key", "gpt-5.4-mini"}}}));
    ASSERT_TRUE(append_request_log(assistant, "openai", {{"kind", "model_list"}}));
    ASSERT_EQ(*credential_key("openai"), key);

    std::size_t files = 0;
    for (char const* folder : {"data", "config", "cache"}) {
        for (auto const& entry : fs::recursive_directory_iterator(home / folder)) {
            if (!entry.is_regular_file())
                continue;
            ++files;
            std::ifstream in(entry.path(), std::ios::binary);
            std::string bytes((std::istreambuf_iterator<char>(in)), {});
            EXPECT_EQ(bytes.find(key), std::string::npos) << entry.path();
        }
    }
    EXPECT_GE(files, 3u);  // the connections, the log and the keyring's own files were searched
}

TEST(ApiKey, WithoutKeyringTheStoreIsUnavailable) {
    if (!without_keyring())
        GTEST_SKIP() << "run with no session bus";
    EXPECT_EQ(credential_key("openai", "sk").error().message(),
              "The system keyring is unavailable");
    EXPECT_EQ(credential_key("openai").error().message(), "The system keyring is unavailable");
}

}  // namespace
}  // namespace tamsel::assistant
