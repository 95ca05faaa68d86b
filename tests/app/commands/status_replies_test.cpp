/*
 * Pins the exact JSON text of the download progress and update replies, since comparing text
 * catches a changed key order that comparing parsed values could miss.
 */
#include <gtest/gtest.h>

#include "app/commands/status_replies.h"

namespace tamsel::commands {
namespace {

TEST(StatusReplies, KeepTheirKeysInOrder) {
    EXPECT_EQ(book_download_progress_reply({}),
              R"({"busy":false,"received":0,"total":null,"message":""})");
    // Both byte counts exceed the 32-bit range, so a narrower type would show up here.
    EXPECT_EQ(
        book_download_progress_reply(
            {.busy = true, .received = 5000000000, .total = 6000000000, .message = "Downloading…"}),
        R"({"busy":true,"received":5000000000,"total":6000000000,"message":"Downloading…"})");

    EXPECT_EQ(update_info_reply({}),
              R"({"current":"1.0.4","automatic":false,"kind":null,"release":null,"newer":false})");
    // Insertion order is kept; sorting would put date before version.
    json::Ordered release = {{"version", "1.1.0"}, {"date", "2026-12-01"}};
    EXPECT_EQ(
        update_info_reply({.automatic = true, .kind = "deb", .release = release, .newer = true}),
        R"({"current":"1.0.4","automatic":true,"kind":"deb",)"
        R"("release":{"version":"1.1.0","date":"2026-12-01"},"newer":true})");
}

}  // namespace
}  // namespace tamsel::commands
