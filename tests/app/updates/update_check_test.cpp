/*
 * Runs the update check against a local server that signs its own manifests, and pins when that
 * server is asked, which answers fail the check and with which error text, and what is stored
 * afterwards. The fixture publishes release 1.0.5 on a new server in a new folder and builds an
 * update state that points to it. The tests pass the time in as an argument, so no result depends
 * on the real clock. Effects are read back from the answer, from the state behind its locks and
 * from the settings file, which must agree. A last test covers how that settings file is read.
 */
#include "app/updates/update_check.h"

#include <gtest/gtest.h>

#include <fstream>

#include "app/updates/update_errors.h"
#include "base/digest.h"
#include "base/json.h"
#include "platform/files.h"
#include "tests/app/updates/update_server.h"

namespace tamsel::testing {
namespace {

namespace fs = std::filesystem;
using updates::Release;
using updates::UpdateSettings;

// SettingsAndInfo expects this number as literal text in the settings file, so the two change
// together.
constexpr std::uint64_t now = 1'800'000'000;
constexpr std::uint64_t day = 86'400;

class UpdateCheck : public ::testing::Test {
  protected:
    // The order matters: the server works in the folder, and make_updates asks the server for its
    // source. The package is 13 bytes long, the size other tests pass when they build the same
    // manifest by hand.
    void SetUp() override {
        m_folder = fs::temp_directory_path() / ("update-check-" + platform::random_name(8));
        fs::create_directories(m_folder);
        m_server = std::make_unique<UpdateServer>(m_folder);
        m_server->publish("1.0.5", "deb", "package bytes");
        m_updates = make_updates({.automatic = true, .last_check = 0});
    }
    // The server is stopped before the folder it was given is deleted.
    void TearDown() override {
        m_server.reset();
        fs::remove_all(m_folder);
    }

    // Puts the settings into memory only. No settings file exists until the tested code writes
    // one, so its presence on disk is proof of a save. The kind is Deb, so a release published as
    // "AppImage" counts as having no package for this system.
    std::unique_ptr<updates::Updates> make_updates(UpdateSettings settings) {
        auto state = std::make_unique<updates::Updates>();
        state->kind = updates::InstallKind::Deb;
        state->source = m_server->source();
        // Nothing here creates "roaming"; the code under test has to make the folder when it first
        // saves.
        state->settings_file = m_folder / "roaming" / "updates.json";
        MUST(state->settings.with_lock([&](UpdateSettings& held) { held = settings; }));
        return state;
    }
    // A file that cannot be read gives empty text, so a missing save shows up as a failed
    // comparison.
    std::string settings_text() const {
        auto text = platform::read_file(m_updates->settings_file);
        return text ? *text : "";
    }
    // Returns a copy, so the caller looks at the release after the lock is released.
    std::optional<Release> known_release() const {
        return MUST(m_updates->release.with_lock([](std::optional<Release>& r) { return r; }));
    }

    fs::path m_folder;
    std::unique_ptr<UpdateServer> m_server;
    std::unique_ptr<updates::Updates> m_updates;
};

// An automatic check asks only when automatic checks are on and at least 86,400 seconds have
// passed: 86,399 is refused, 86,400 asks. A last check 10 seconds in the future must not ask
// either, although now minus last_check would wrap to a huge number in unsigned arithmetic. A
// manual check passes both gates.
TEST_F(UpdateCheck, DailyGateDecidesWhetherTheServerIsAsked) {
    struct Case {
        char const* name;
        bool stored_automatic;
        std::uint64_t last_check;
        bool automatic;  // the argument
        bool asks;
    };
    Case const cases[] = {
        {"automatic checks off", false, 0, true, false},
        {"a second short of a day", true, now - day + 1, true, false},
        {"exactly a day", true, now - day, true, true},
        {"the clock set back", true, now + 10, true, false},
        {"a manual check, clock set back", true, now + 10, false, true},
        {"a manual check with automatic off", false, now, false, true},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        m_updates = make_updates({.automatic = c.stored_automatic, .last_check = c.last_check});
        // Each row starts without a settings file, so one found afterwards was written by this
        // row's check.
        fs::remove_all(m_folder / "roaming");
        // The server lives through all rows and its counter only grows, so a row is judged by the
        // difference.
        auto const asked_before = m_server->requests();
        auto const answer = updates::check_update_at(c.automatic, *m_updates, now);
        // A check that is not due succeeds with an empty answer. The outer test is for an error,
        // has_value() for a release.
        ASSERT_TRUE(answer) << answer.error().render();
        EXPECT_EQ(answer->has_value(), c.asks);
        // Two requests are the manifest and its signature; a check does not fetch the package.
        EXPECT_EQ(m_server->requests() - asked_before, c.asks ? 2 : 0);
        auto const stored =
            MUST(m_updates->settings.with_lock([](UpdateSettings& s) { return s; }));
        if (c.asks) {
            // The stored choice is written back unchanged: a manual check with automatic off
            // records its time and leaves automatic at false.
            EXPECT_EQ(settings_text(), updates::update_settings_json(
                                           {.automatic = c.stored_automatic, .last_check = now}));
            EXPECT_EQ(stored.last_check, now);
            EXPECT_EQ((*answer)->version, "1.0.5");
            EXPECT_EQ(known_release(), **answer);
        } else {
            EXPECT_FALSE(fs::exists(m_updates->settings_file));
            EXPECT_EQ(stored.last_check, c.last_check);
        }
    }
}

TEST_F(UpdateCheck, ServerAnswersThatFailTheCheck) {
    // A valid manifest, so the rows that send it with status 302 or 404 can fail for the status
    // alone.
    auto const good = m_server->manifest("1.0.5", "deb", 13, sha256_hex("package bytes"));
    struct Case {
        char const* name;
        UpdateServer::Answer manifest;
        std::optional<UpdateServer::Answer> signature;  // none: the manifest's own signature
        char const* text;
    };
    // The oversized body is padded to 65,537 bytes with spaces, which JSON allows, so only its
    // length can be the reason. Its signature is valid as well.
    Case const cases[] = {
        {"a redirected manifest", {.status = 302, .body = good}, {}, updates::update_unreachable},
        {"no manifest", {.status = 404, .body = good}, {}, updates::update_unreachable},
        {"a manifest one byte too large",
         {.body = good + std::string(65'536 - good.size() + 1, ' ')},
         {},
         updates::update_invalid},
        {"no signature",
         {.body = good},
         UpdateServer::Answer{.status = 404},
         updates::update_signature_refused},
        {"a redirected signature",
         {.body = good},
         UpdateServer::Answer{.status = 302},
         updates::update_signature_refused},
        {"a signature of other bytes",
         {.body = good + " "},
         UpdateServer::Answer{.body = "x"},
         updates::update_signature_refused},
        {"a signature that is not UTF-8",
         {.body = good},
         UpdateServer::Answer{.body = "\xff"},
         updates::update_unreachable},
        {"a signed manifest that does not read", {.body = "{}"}, {}, updates::update_invalid},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // The manifest is set first because sign_manifest signs the body held at that moment. Both
        // answers are replaced for each row, or the row before would leak into this one.
        m_server->set_manifest(c.manifest);
        if (c.signature)
            m_server->set_signature(*c.signature);
        else
            m_server->sign_manifest();
        // A manual check, because the rows share one state and one time: after the first row the
        // daily gate would turn an automatic check away.
        auto const answer = updates::check_update_at(false, *m_updates, now);
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error().render(), c.text);
    }
    // The day was counted before the server failed; no release became known.
    EXPECT_EQ(MUST(m_updates->settings.with_lock([](UpdateSettings& s) { return s.last_check; })),
              now);
    EXPECT_FALSE(known_release());
}

TEST_F(UpdateCheck, LimitsOfTheManifestAndTheSignatureFile) {
    auto const good = m_server->manifest("1.0.5", "deb", 13, sha256_hex("package bytes"));
    // Exactly the cap, in white space after the value.
    m_server->set_manifest({.body = good + std::string(65'536 - good.size(), ' ')});
    m_server->sign_manifest();
    // A signature file cut at 1,024 bytes still holds the whole signature and white space.
    auto const signature =
        base64(m_server->keys().sign(good + std::string(65'536 - good.size(), ' ')));
    // The 2,000 spaces push "garbage" past byte 1,024 however long the signature is. The check
    // passes only if the rest is cut off and trailing white space is ignored.
    m_server->set_signature({.body = signature + std::string(2'000, ' ') + "garbage"});
    auto const answer = updates::check_update_at(false, *m_updates, now);
    ASSERT_TRUE(answer) << answer.error().render();
    ASSERT_TRUE(*answer);
    EXPECT_FALSE((*answer)->missing_for_this_system);
}

// The second check fails on the status 500, and the release found by the first must still be there
// to install.
TEST_F(UpdateCheck, AFailedCheckKeepsTheKnownRelease) {
    ASSERT_TRUE(updates::check_update_at(false, *m_updates, now));
    m_server->set_manifest({.status = 500});
    ASSERT_FALSE(updates::check_update_at(false, *m_updates, now + 1));
    EXPECT_EQ(known_release()->version, "1.0.5");
}

TEST_F(UpdateCheck, SettingsAndInfo) {
    // Before any check: no release, nothing newer.
    EXPECT_EQ(*updates::update_info_json(*m_updates),
              R"({"current":"1.0.4","automatic":true,"kind":"deb","release":null,"newer":false})");
    ASSERT_TRUE(updates::check_update_at(false, *m_updates, now));
    auto info = MUST(json::parse(*updates::update_info_json(*m_updates)));
    EXPECT_EQ(info["newer"], true);
    EXPECT_EQ(info["release"]["version"], "1.0.5");

    // A release without a package for this system is never newer.
    m_server->publish("2.0.0", "AppImage", "other");
    ASSERT_TRUE(updates::check_update_at(false, *m_updates, now));
    info = MUST(json::parse(*updates::update_info_json(*m_updates)));
    EXPECT_EQ(info["release"]["missing_for_this_system"], true);
    EXPECT_EQ(info["newer"], false);

    // Saving the choice writes the whole record, so the time of the last check has to survive
    // beside it.
    ASSERT_TRUE(updates::set_automatic_updates(*m_updates, false));
    EXPECT_EQ(settings_text(), R"({"automatic":false,"last_check":1800000000})");

    // Without a settings folder the choice cannot be kept.
    m_updates->settings_file.clear();
    // The refusal must also leave the choice in memory at false, or the page would show a setting
    // that is gone after a restart.
    auto const refused = updates::set_automatic_updates(*m_updates, true);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().render(), updates::update_invalid);
    EXPECT_EQ(MUST(json::parse(*updates::update_info_json(*m_updates)))["automatic"], false);
}

TEST(UpdateSettingsFile, ReadsOnlyAWholeRecord) {
    auto const folder = fs::temp_directory_path() / ("update-settings-" + platform::random_name(8));
    fs::create_directories(folder);
    struct Case {
        char const* text;
        UpdateSettings read;
    };
    // An unknown member is ignored, but a missing or mistyped one discards the whole record: with
    // "automatic" given as 1, the valid last_check of 17 is dropped too.
    Case const cases[] = {
        {R"({"automatic":true,"last_check":17,"other":1})", {true, 17}},
        {R"({"automatic":true})", {}},
        {R"({"automatic":1,"last_check":17})", {}},
        {R"({"automatic":true,"last_check":-1})", {}},
        {"not json", {}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        // The temporary stream closes at the end of the statement, so the text is on disk before
        // the read. Opening it again empties the file of the row before.
        std::ofstream(folder / "updates.json") << c.text;
        EXPECT_EQ(updates::read_update_settings(folder / "updates.json"), c.read);
    }
    EXPECT_EQ(updates::read_update_settings(folder / "missing.json"), UpdateSettings{});
    fs::remove_all(folder);
}

}  // namespace
}  // namespace tamsel::testing
