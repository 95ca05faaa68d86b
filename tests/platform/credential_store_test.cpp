#include "platform/credential_store.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace tamsel::platform {
namespace {

// These tests talk to a real Secret Service, so they only run inside the private keyring
// that tests/platform/with_private_keyring starts, or with no session bus at all.
bool in_private_keyring() {
    return std::getenv("TAMSEL_PRIVATE_KEYRING") != nullptr;
}
bool without_keyring() {
    return std::getenv("TAMSEL_NO_KEYRING") != nullptr;
}

TEST(CredentialStore, StoresReadsBackAndReplaces) {
    if (!in_private_keyring())
        GTEST_SKIP() << "run through with_private_keyring";
    EXPECT_EQ(*read_credential("tamsel test/one", "user"), std::nullopt);

    ASSERT_TRUE(store_credential("tamsel test/one", "user", "first secret"));
    EXPECT_EQ(*read_credential("tamsel test/one", "user"), "first secret");
    ASSERT_TRUE(store_credential("tamsel test/one", "user", "second"));
    EXPECT_EQ(*read_credential("tamsel test/one", "user"), "second");

    // Items are told apart by target and user; bytes come back exactly, NUL included.
    std::string const binary("a\0b\xFF", 4);
    ASSERT_TRUE(store_credential("tamsel test/two", "user", binary));
    EXPECT_EQ(*read_credential("tamsel test/two", "user"), binary);
    EXPECT_EQ(*read_credential("tamsel test/one", "user"), "second");
    EXPECT_EQ(*read_credential("tamsel test/one", "someone else"), std::nullopt);

    ASSERT_TRUE(store_credential("tamsel test/empty", "user", ""));
    EXPECT_EQ(*read_credential("tamsel test/empty", "user"), "");
}

TEST(CredentialStore, WithoutKeyringEveryCallIsUnavailable) {
    if (!without_keyring())
        GTEST_SKIP() << "run with no session bus";
    auto stored = store_credential("tamsel test/one", "user", "secret");
    ASSERT_FALSE(stored);
    EXPECT_EQ(stored.error().message(), keyring_unavailable_text);
    auto read = read_credential("tamsel test/one", "user");
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().message(), keyring_unavailable_text);
}

}  // namespace
}  // namespace tamsel::platform
