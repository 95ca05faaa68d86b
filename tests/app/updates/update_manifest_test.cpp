/*
 * Checks how manifest text becomes a Release: the limits of each field, the strictness of the JSON
 * shape, the order in which refusals win, and the comparison of versions and digests. Manifests
 * are built as raw text and signed with a key made for the test, so a case can break one thing
 * while the signature still fits. Parsing needs a source that holds the server address and the
 * public key, plus the package kind of the running copy. Failures are told apart by three error
 * texts: invalid, address refused and signature refused.
 */
#include "app/updates/update_manifest.h"

#include <gtest/gtest.h>

#include <charconv>
#include <functional>

#include "app/updates/update_errors.h"
#include "app/updates/update_signature.h"
#include "base/text.h"
#include "tests/app/updates/update_test_keys.h"

namespace tamsel::testing {
namespace {

using updates::parse_release;
using updates::Release;
using updates::UpdateSource;

// Package addresses have to share this scheme, host and port; the path is free.
constexpr char const* server = "https://updates.example.org";
constexpr char const* digest = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";

// A manifest written as text, so that a case can put any token in any place. The "deb"
// package is signed for what it says unless a case gives its own signature.
struct Manifest {
    std::string version = "1.0.5";
    std::string date = "2026-12-20";
    std::string notes = "Faster search.";
    // Taken from the tested code because the manifest must repeat this address exactly; an added
    // slash or a capital letter is refused.
    std::string download_page = std::string(updates::download_page_address());
    std::string url = std::string(server) + "/packages/orvelle-tamsel_1.0.5_amd64.deb";
    std::string size = "1234";  // a JSON token
    std::string sha256 = digest;
    // Unset means text() signs the package itself. An empty string is a set value and goes into
    // the manifest as an empty signature.
    std::optional<std::string> signature;
    // Raw text put straight after the "deb" entry, hence the leading comma. The number used as an
    // address is wrong on purpose: every accepted manifest built with this default shows that
    // other kinds are not examined.
    std::string other_packages = ",\"AppImage\":{\"url\":7}";

    // Signs the fields as they are now, so a changed size or digest still carries a matching
    // signature and is refused for its own sake. Fields are inserted without escaping, which lets
    // a case write JSON escapes or broken tokens.
    std::string text(TestKeys const& keys) const {
        // from_chars reads the leading digits and leaves the 0 in place when it finds none or the
        // number overflows: "12.5" signs as 12, while "-1", a quoted "1234" and
        // 18446744073709551616 sign as 0. Those rows expect the size to be refused, so the signed
        // number does not decide them.
        std::uint64_t signed_size = 0;  // what a size token that is no u64 signs as
        std::from_chars(size.data(), size.data() + size.size(), signed_size);
        auto const package_signature = signature.value_or(base64(keys.sign(
            updates::package_signature_message(version, "deb", url, signed_size, sha256))));
        return "{\"version\":\"" + version + "\",\"date\":\"" + date + "\",\"notes\":\"" + notes +
               "\",\"download_page\":\"" + download_page + "\",\"packages\":{\"deb\":{\"url\":\"" +
               url + "\",\"size\":" + size + ",\"sha256\":\"" + sha256 + "\",\"signature\":\"" +
               package_signature + "\"}" + other_packages + "}}";
    }
};

class ReleaseManifest : public ::testing::Test {
  protected:
    // Must stay above m_source, whose initializer reads the public key; members are initialized in
    // the order they are declared.
    TestKeys m_keys;
    UpdateSource m_source{
        .base = server, .public_key = m_keys.public_key, .certificate_authority = std::nullopt};

    // The kind is the one the running copy was installed from; only that entry of "packages" is
    // read and verified.
    Result<Release> parse(std::string_view text, std::optional<std::string_view> kind = "deb") {
        return parse_release(m_source, kind, text);
    }
};

TEST_F(ReleaseManifest, ReadsTheReleaseAndItsPackage) {
    auto release = parse(Manifest{}.text(m_keys));
    ASSERT_TRUE(release) << release.error().render();
    EXPECT_EQ(release->version, "1.0.5");
    EXPECT_EQ(release->date, "2026-12-20");
    EXPECT_FALSE(release->missing_for_this_system);
    ASSERT_EQ(release->packages.size(), 1u);  // the AppImage entry is dropped unread
    auto const& package = release->packages.at("deb");
    EXPECT_EQ(package.size, 1234u);
    EXPECT_EQ(package.sha256, digest);
    // Fixes the order of the members and the flag at the end, which is worked out while parsing
    // and is not taken from the manifest.
    EXPECT_EQ(Release::to_json(*release),
              "{\"version\":\"1.0.5\",\"date\":\"2026-12-20\",\"notes\":\"Faster search.\","
              "\"download_page\":\"" +
                  std::string(updates::download_page_address()) +
                  "\",\"packages\":{\"deb\":{\"url\":\"" + package.url +
                  "\",\"size\":1234,\"sha256\":\"" + digest + "\",\"signature\":\"" +
                  package.signature + "\"}},\"missing_for_this_system\":false}");
}

// Each limit is tried at its last accepted and first refused value, such as sizes 2,000,000,000
// and 2,000,000,001. The date is checked for form only, so 2026-99-99 passes.
TEST_F(ReleaseManifest, EachLimitFromBothSides) {
    enum Expect { Accepted, Invalid, AddressRefused, SignatureRefused };
    struct Case {
        char const* name;
        std::function<void(Manifest&)> change;
        Expect expect;
    };
    // Notes are measured in bytes after JSON escapes are resolved. 15,999 letters plus a two-byte
    // "é" make 16,001 and are refused, while 15,999 plus an escaped line break make 16,000 and
    // pass. For addresses, port 443 written out equals the https default and is accepted, but 8443
    // is another origin.
    Case const cases[] = {
        {"size 0", [](Manifest& m) { m.size = "0"; }, Invalid},
        {"size 1", [](Manifest& m) { m.size = "1"; }, Accepted},
        {"size 2,000,000,000", [](Manifest& m) { m.size = "2000000000"; }, Accepted},
        {"size 2,000,000,001", [](Manifest& m) { m.size = "2000000001"; }, Invalid},
        {"size 12.5", [](Manifest& m) { m.size = "12.5"; }, Invalid},
        {"size -1", [](Manifest& m) { m.size = "-1"; }, Invalid},
        {"size 1e3", [](Manifest& m) { m.size = "1e3"; }, Invalid},
        {"size as text", [](Manifest& m) { m.size = "\"1234\""; }, Invalid},
        {"size past 64 bits", [](Manifest& m) { m.size = "18446744073709551616"; }, Invalid},
        {"sha256 in upper case", [](Manifest& m) { m.sha256 = ascii_uppercase(m.sha256); },
         Accepted},
        {"sha256 of 63", [](Manifest& m) { m.sha256.pop_back(); }, Invalid},
        {"sha256 of 65", [](Manifest& m) { m.sha256 += "0"; }, Invalid},
        {"sha256 with g", [](Manifest& m) { m.sha256[10] = 'g'; }, Invalid},
        {"notes of 16,000", [](Manifest& m) { m.notes = std::string(16000, 'n'); }, Accepted},
        {"notes of 16,001", [](Manifest& m) { m.notes = std::string(16001, 'n'); }, Invalid},
        {"notes of 16,001 bytes in 16,000 letters",
         [](Manifest& m) { m.notes = std::string(15999, 'n') + "\xc3\xa9"; }, Invalid},
        {"notes escaped to 16,000 bytes",
         [](Manifest& m) { m.notes = std::string(15999, 'n') + "\\n"; }, Accepted},
        {"date of 9", [](Manifest& m) { m.date = "2026-12-2"; }, Invalid},
        {"date of 11", [](Manifest& m) { m.date = "2026-12-200"; }, Invalid},
        {"date that does not exist", [](Manifest& m) { m.date = "2026-99-99"; }, Accepted},
        {"download page with a slash", [](Manifest& m) { m.download_page += "/"; }, Invalid},
        {"download page in another case",
         [](Manifest& m) { m.download_page[8] = char(std::toupper(m.download_page[8])); }, Invalid},
        {"version 1.0.5-beta", [](Manifest& m) { m.version = "1.0.5-beta"; }, Invalid},
        {"version 1.0.5+7", [](Manifest& m) { m.version = "1.0.5+7"; }, Invalid},
        {"version 01.0.5", [](Manifest& m) { m.version = "01.0.5"; }, Invalid},
        {"version 1.0", [](Manifest& m) { m.version = "1.0"; }, Invalid},
        {"version with a space", [](Manifest& m) { m.version = " 1.0.5"; }, Invalid},
        {"address over http", [](Manifest& m) { m.url = "http://updates.example.org/p.deb"; },
         AddressRefused},
        {"address on another host", [](Manifest& m) { m.url = "https://mirror.example.org/p.deb"; },
         AddressRefused},
        {"address on another port",
         [](Manifest& m) { m.url = "https://updates.example.org:8443/p.deb"; }, AddressRefused},
        {"address with a user", [](Manifest& m) { m.url = "https://me@updates.example.org/p.deb"; },
         AddressRefused},
        {"address with an empty fragment",
         [](Manifest& m) { m.url = "https://updates.example.org/p.deb#"; }, AddressRefused},
        {"address with the default port",
         [](Manifest& m) { m.url = "https://updates.example.org:443/p.deb"; }, Accepted},
        {"address that does not parse",
         [](Manifest& m) { m.url = "https://updates.example.org:x/p.deb"; }, Invalid},
        {"address refused before a bad size",
         [](Manifest& m) {
             // Both the host and the size are wrong. The expected error names the address, which
             // pins that the address is judged before the size.
             m.url = "https://mirror.example.org/p.deb";
             m.size = "0";
         },
         AddressRefused},
        {"signature over another release",
         [this](Manifest& m) {
             // The right key, but the message names release 1.0.6: a signature must not carry over
             // from one release to another.
             m.signature = base64(m_keys.sign(
                 updates::package_signature_message("1.0.6", "deb", m.url, 1234, m.sha256)));
         },
         SignatureRefused},
        {"signature by another key",
         [](Manifest& m) {
             // A second TestKeys signs the correct message, so the key is the only thing that
             // differs from what m_source expects.
             m.signature = base64(TestKeys().sign(
                 updates::package_signature_message(m.version, "deb", m.url, 1234, m.sha256)));
         },
         SignatureRefused},
        {"signature of another size",
         [this](Manifest& m) {
             // The manifest says 1234 bytes and the signature covers 1235, so the size has to be
             // part of what is verified.
             m.signature = base64(m_keys.sign(
                 updates::package_signature_message(m.version, "deb", m.url, 1235, m.sha256)));
         },
         SignatureRefused},
        {"signature without its fill", [](Manifest& m) { m.signature = std::string(86, 'A'); },
         SignatureRefused},
        {"no signature", [](Manifest& m) { m.signature = ""; }, SignatureRefused},
        {"bad package of another kind",
         [](Manifest& m) { m.other_packages = ",\"AppImage\":{\"url\":1,\"url\":2},\"exe\":[]"; },
         Accepted},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // A new manifest for each row, so one row's change never reaches the next.
        Manifest manifest;
        c.change(manifest);
        // The change comes before text(), so the automatic signature is made from the changed
        // fields.
        auto release = parse(manifest.text(m_keys));
        switch (c.expect) {
            case Accepted:
                EXPECT_TRUE(release) << release.error().render();
                break;
            case Invalid:
                ASSERT_FALSE(release);
                EXPECT_EQ(release.error().render(), updates::update_invalid);
                break;
            case AddressRefused:
                ASSERT_FALSE(release);
                EXPECT_EQ(release.error().render(), updates::update_address_refused);
                break;
            case SignatureRefused:
                ASSERT_FALSE(release);
                EXPECT_EQ(release.error().render(), updates::update_signature_refused);
                break;
        }
    }
}

// Covers the JSON around the values: which members may repeat, arrays in place of objects, and
// bytes before or after the value. Every refusal here gives the same error, whatever was wrong.
TEST_F(ReleaseManifest, ReadsTheShapeStrictly) {
    std::string const page = std::string(updates::download_page_address());
    // The four text members without braces, so a row can put other members before or after them.
    std::string const head =
        "\"version\":\"1.0.5\",\"date\":\"2026-12-20\",\"notes\":\"\","
        "\"download_page\":\"" +
        page + "\"";
    // A package with a valid signature, so the rows that use it stand or fall by the shape around
    // it.
    std::string const signed_deb = [&] {
        std::string url = std::string(server) + "/p.deb";
        return "{\"url\":\"" + url + "\",\"size\":5,\"sha256\":\"" + digest +
               "\",\"signature\":\"" +
               base64(m_keys.sign(
                   updates::package_signature_message("1.0.5", "deb", url, 5, digest))) +
               "\"}";
    }();
    struct Case {
        char const* name;
        std::string text;
        bool accepted;
        // Ignored for a refused manifest, which gives no release to look at.
        bool missing;  // for an accepted manifest
    };
    Case const cases[] = {
        {"only other kinds", "{" + head + ",\"packages\":{\"AppImage\":42}}", true, true},
        {"no packages", "{" + head + ",\"packages\":{}}", true, true},
        {"the missing flag is not read",
         "{" + head + ",\"missing_for_this_system\":false,\"packages\":{}}", true, true},
        {"unknown members", "{\"channel\":1,\"channel\":2," + head + ",\"packages\":{}}", true,
         true},
        {"white space around", " \r\n\t{" + head + ",\"packages\":{}}\n ", true, true},
        {"as an array",
         "[\"1.0.5\",\"2026-12-20\",\"\",\"" + page + "\",{\"deb\":" + signed_deb + "}]", true,
         false},
        {"package as an array",
         "{" + head + ",\"packages\":{\"deb\":[\"" + std::string(server) + "/p.deb\",5,\"" +
             digest + "\",\"" +
             base64(m_keys.sign(updates::package_signature_message(
                 "1.0.5", "deb", std::string(server) + "/p.deb", 5, digest))) +
             "\"]}}",
         true, false},
        {"the last of two packages of the kind",
         "{" + head + ",\"packages\":{\"deb\":{},\"deb\":" + signed_deb + "}}", true, false},
        {"version twice", "{\"version\":\"1.0.5\"," + head + ",\"packages\":{}}", false, false},
        {"version escaped twice", "{\"\\u0076ersion\":\"1.0.5\"," + head + ",\"packages\":{}}",
         false, false},
        {"url twice",
         "{" + head + ",\"packages\":{\"deb\":{\"url\":\"x\"," + signed_deb.substr(1) + "}}", false,
         false},
        {"a member missing", "{" + head + "}", false, false},
        {"packages not an object", "{" + head + ",\"packages\":[]}", false, false},
        {"notes not text",
         "{\"version\":\"1.0.5\",\"date\":\"2026-12-20\",\"notes\":null,"
         "\"download_page\":\"" +
             page + "\",\"packages\":{}}",
         false, false},
        {"package without signature",
         "{" + head + ",\"packages\":{\"deb\":{\"url\":\"" + std::string(server) +
             "/p\",\"size\":5,\"sha256\":\"" + digest + "\"}}}",
         false, false},
        {"array of four", "[\"1.0.5\",\"2026-12-20\",\"\",\"" + page + "\"]", false, false},
        {"array of six", "[\"1.0.5\",\"2026-12-20\",\"\",\"" + page + "\",{},0]", false, false},
        {"text after", "{" + head + ",\"packages\":{}} x", false, false},
        {"byte order mark", "\xef\xbb\xbf{" + head + ",\"packages\":{}}", false, false},
        {"invalid UTF-8", "{" + head + ",\"packages\":{},\"x\":\"\xff\"}", false, false},
        {"two values", "{" + head + ",\"packages\":{}}{}", false, false},
        {"empty", "", false, false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto release = parse(c.text);
        if (!c.accepted) {
            ASSERT_FALSE(release);
            EXPECT_EQ(release.error().render(), updates::update_invalid);
            continue;
        }
        ASSERT_TRUE(release) << release.error().render();
        EXPECT_EQ(release->missing_for_this_system, c.missing);
        // A release holds at most the package of the asked kind: one entry when found, none when
        // missing.
        EXPECT_EQ(release->packages.size(), c.missing ? 0u : 1u);
    }
}

TEST_F(ReleaseManifest, ACopyWithoutAPackageKindMissesEveryPackage) {
    // Without a kind no entry is looked up, so the manifest is accepted with no packages. Asking
    // for "AppImage" reads the broken entry, and the same text is then refused.
    auto release = parse(Manifest{}.text(m_keys), std::nullopt);
    ASSERT_TRUE(release);
    EXPECT_TRUE(release->missing_for_this_system);
    EXPECT_TRUE(release->packages.empty());
    // A package of another kind is looked up under its own name.
    EXPECT_FALSE(parse(Manifest{}.text(m_keys), "AppImage"));
}

// An absent release is written as the JSON null. Quotes and line breaks in the notes must come out
// escaped.
TEST(ReleaseJson, AbsentAndWithoutPackages) {
    EXPECT_EQ(Release::to_json(std::nullopt), "null");
    Release release{.version = "1.0.5",
                    .date = "2026-12-20",
                    .notes = "a \"b\"\n",
                    .download_page = "https://x/#download",
                    .packages = {},
                    .missing_for_this_system = true};
    EXPECT_EQ(Release::to_json(release),
              "{\"version\":\"1.0.5\",\"date\":\"2026-12-20\",\"notes\":\"a \\\"b\\\"\\n\","
              "\"download_page\":\"https://x/#download\",\"packages\":{},"
              "\"missing_for_this_system\":true}");
}

// Parts are compared as numbers: 1.0.10 is newer than 1.0.4, though as text it would sort before
// it. Each part has to fit 64 bits, so 18446744073709551615 is accepted and one more is refused.
TEST(ReleaseVersion, ComparesNumbersWithTheRunningVersion) {
    struct Case {
        char const* version;
        std::optional<bool> newer;  // nothing: refused
    };
    Case const cases[] = {
        {"1.0.4", false},
        {"0.9.9", false},
        {"1.0.5", true},
        {"1.0.10", true},
        {"2.0.0", true},
        {"1.0.3", false},
        {"18446744073709551615.0.0", true},
        {"18446744073709551616.0.0", std::nullopt},
        {"1.0", std::nullopt},
        {"1.0.0.0", std::nullopt},
        {"01.0.5", std::nullopt},
        {"1.00.5", std::nullopt},
        {"1.0.5-beta", std::nullopt},
        {"1.0.5+7", std::nullopt},
        {" 1.0.5", std::nullopt},
        {"1.0.5 ", std::nullopt},
        {"v1.0.5", std::nullopt},
        {"1..5", std::nullopt},
        {"", std::nullopt},
    };
    // The rows are written against 1.0.4. When the running version changes, the test stops here
    // instead of failing in rows such as 1.0.5 with no clear cause.
    ASSERT_EQ(updates::running_version(), "1.0.4");
    for (auto const& c : cases) {
        SCOPED_TRACE(c.version);
        auto newer = updates::is_newer_release(c.version);
        // An empty expectation means the version must give an error, which is different from "not
        // newer".
        if (!c.newer) {
            ASSERT_FALSE(newer);
            EXPECT_EQ(newer.error().render(), updates::update_invalid);
        } else {
            ASSERT_TRUE(newer);
            EXPECT_EQ(*newer, *c.newer);
        }
    }
}

TEST(ReleaseDigest, HexTextAndCaseInsensitiveMatch) {
    // The length is given because the text starts with a zero byte; without it the string would
    // end there and be empty.
    EXPECT_EQ(updates::hex_digest(std::string("\x00\xab", 2)), "00ab");
    std::string const upper = "9F86D081884C7D659A2FEAA0C55AD015A3BF4F1B2B0B822CD15D6C15B0F00A08";
    EXPECT_TRUE(updates::sha256_matches(upper, digest));
    EXPECT_TRUE(updates::sha256_matches(digest, digest));
    // Drops the first digit and appends a 9, which keeps 64 digits but shifts them all, so a match
    // on length or on the set of digits would be caught.
    EXPECT_FALSE(updates::sha256_matches(upper.substr(1) + "9", digest));
    // Both sides hold the same 63 digits and still must not match: equality is not enough without
    // the full length.
    EXPECT_FALSE(updates::sha256_matches(upper.substr(0, 63), std::string(digest).substr(0, 63)));
}

}  // namespace
}  // namespace tamsel::testing
