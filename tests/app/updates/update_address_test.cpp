/*
 * Checks which package addresses are accepted for a given server address, and in what form they
 * come out. Both addresses are parsed before they are compared, so different spellings of one
 * origin match, while lookalikes do not. The first two tests feed tables to expect_outcomes, one
 * for named hosts and one for numeric ones. The last test compares the normalised text of accepted
 * addresses.
 */
#include "app/updates/update_address.h"

#include <gtest/gtest.h>

#include <span>

#include "app/updates/update_errors.h"

namespace tamsel::testing {
namespace {

using updates::check_update_address;

// Refused means that the address parses but is not acceptable for this server; Invalid means that
// the address or the base does not parse at all. The two give different error texts.
enum class Outcome { Allowed, Refused, Invalid };

struct AddressCase {
    char const* base;
    char const* address;
    Outcome outcome;
};

// A failed ASSERT returns from this function, so the remaining cases of that table are not run.
void expect_outcomes(std::span<AddressCase const> cases) {
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.base) + " | " + c.address);
        auto checked = check_update_address(c.base, c.address);
        switch (c.outcome) {
            case Outcome::Allowed:
                EXPECT_TRUE(checked) << checked.error().render();
                break;
            case Outcome::Refused:
                ASSERT_FALSE(checked);
                EXPECT_EQ(checked.error().render(), updates::update_address_refused);
                break;
            case Outcome::Invalid:
                ASSERT_FALSE(checked);
                EXPECT_EQ(checked.error().render(), updates::update_invalid);
                break;
        }
    }
}

constexpr char const* server = "https://updates.example.org";

// Scheme, host and port must all match after parsing. Letter case, surrounding white space, a
// written default port (0443 is 443), percent escapes in the host (%61 is "a") and backslashes
// used as slashes make no difference. A user name, a password or a fragment refuses the address,
// even a bare "#" with nothing after it.
TEST(UpdateAddress, OnlyTheServersOriginWithoutCredentialsOrFragment) {
    AddressCase const cases[] = {
        {server, "https://updates.example.org/update/latest.json", Outcome::Allowed},
        {server, "https://UPDATES.Example.ORG/p.deb", Outcome::Allowed},
        {server, "HTTPS://updates.example.org/p.deb", Outcome::Allowed},
        {server, "https://updates.example.org:443/p.deb", Outcome::Allowed},
        {server, "https://updates.example.org:0443/p.deb", Outcome::Allowed},
        {server, "  https://updates.example.org/p.deb\n", Outcome::Allowed},
        {server, "https://upd%61tes.example.org/p.deb", Outcome::Allowed},
        {server, "https:\\\\updates.example.org\\p.deb", Outcome::Allowed},
        {server, "https://updates.example.org/p.deb?x=1", Outcome::Allowed},
        {server, "https://@updates.example.org/p.deb", Outcome::Allowed},  // no user name
        {server, "http://updates.example.org/p.deb", Outcome::Refused},
        {server, "wss://updates.example.org/p.deb", Outcome::Refused},
        {server, "https://other.example.org/p.deb", Outcome::Refused},
        {server, "https://updates.example.org./p.deb", Outcome::Refused},
        {server, "https://updates.example.org.evil.test/p.deb", Outcome::Refused},
        {server, "https://updates.example.org:8443/p.deb", Outcome::Refused},
        {server, "https://user@updates.example.org/p.deb", Outcome::Refused},
        {server, "https://:secret@updates.example.org/p.deb", Outcome::Refused},
        {server, "https://updates.example.org@evil.test/p.deb", Outcome::Refused},
        {server, "https://evil.test\\@updates.example.org/p.deb", Outcome::Refused},
        {server, "https://updates.example.org/p.deb#", Outcome::Refused},
        {server, "https://updates.example.org/p.deb#part", Outcome::Refused},
        {server, "file:///updates.example.org/p.deb", Outcome::Refused},
        {server, "data:text/plain,updates.example.org", Outcome::Refused},
        {server, "https://", Outcome::Invalid},
        {server, "https://user@/p.deb", Outcome::Invalid},
        {server, "https://:443/p.deb", Outcome::Invalid},
        {server, "updates.example.org/p.deb", Outcome::Invalid},
        {server, "https://updates.example.org:65536/p.deb", Outcome::Invalid},
        {server, "https://updates.example.org:44a/p.deb", Outcome::Invalid},
        {server, "https://updates example.org/p.deb", Outcome::Invalid},
        {server, "https://updates%2fexample.org/p.deb", Outcome::Invalid},
        {server, "https://updates.example.org%/p.deb", Outcome::Invalid},
        {server, "https://[::1/p.deb", Outcome::Invalid},
        {server, "https://\xff.example.org/", Outcome::Invalid},
        {"https://", "https://updates.example.org/", Outcome::Invalid},
    };
    expect_outcomes(cases);
}

TEST(UpdateAddress, NumericHostsCompareAsAddresses) {
    constexpr char const* loopback = "https://127.0.0.1:8443";
    constexpr char const* ipv6 = "https://[::1]:8443";
    AddressCase const cases[] = {
        {loopback, "https://127.0.0.1:8443/p", Outcome::Allowed},
        {loopback, "https://2130706433:8443/p", Outcome::Allowed},
        {loopback, "https://0x7f.1:8443/p", Outcome::Allowed},
        {loopback, "https://0177.0.0.01:8443/p", Outcome::Allowed},
        {loopback, "https://127.1:8443/p", Outcome::Allowed},
        {loopback, "https://127.0.0.1.:8443/p", Outcome::Allowed},
        {loopback, "https://127.0.0.2:8443/p", Outcome::Refused},
        {loopback, "https://127.0.0.1/p", Outcome::Refused},
        {loopback, "https://[::ffff:127.0.0.1]:8443/p", Outcome::Refused},
        {loopback, "https://localhost:8443/p", Outcome::Refused},
        {loopback, "https://256.0.0.1:8443/p", Outcome::Invalid},
        {loopback, "https://127.0.0.256:8443/p", Outcome::Invalid},
        {loopback, "https://127.0.256:8443/p", Outcome::Refused},  // 127.0.1.0
        {loopback, "https://127.0.0.1.1:8443/p", Outcome::Invalid},
        {loopback, "https://09.0.0.1:8443/p", Outcome::Invalid},
        {loopback, "https://4294967296:8443/p", Outcome::Invalid},
        {ipv6, "https://[0:0:0:0:0:0:0:1]:8443/p", Outcome::Allowed},
        {ipv6, "https://[::0:1]:8443/p", Outcome::Allowed},
        {ipv6, "https://[::2]:8443/p", Outcome::Refused},
        {ipv6, "https://[::1:]:8443/p", Outcome::Invalid},
        {ipv6, "https://[1:2:3:4:5:6:7:8:9]:8443/p", Outcome::Invalid},
    };
    expect_outcomes(cases);
}

// In the first case the host becomes lower case, the default port goes and spaces turn into %20.
// The segment %2e counts as "." and vanishes, and ".." takes away "c", which leaves "/a%20b/".
// Port 8443 stays because it is not the default for https. Bücher is lowered and written in its
// ASCII form, which is how it matches the base.
TEST(UpdateAddress, TheParsedAddressIsWhatIsRequested) {
    struct Case {
        char const* base;
        char const* address;
        char const* href;
    };
    Case const cases[] = {
        {server, "https://UPDATES.example.org:443/a b/%2e/c/..?q r",
         "https://updates.example.org/a%20b/?q%20r"},
        {server, "https:updates.example.org", "https://updates.example.org/"},
        {"https://127.0.0.1:8443", "https://0x7f.1:8443/p", "https://127.0.0.1:8443/p"},
        {"https://[::1]:8443", "https://[0:0::1]:8443/p", "https://[::1]:8443/p"},
        {"https://xn--bcher-kva.example", "https://Bücher.example/p",
         "https://xn--bcher-kva.example/p"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.address);
        auto checked = check_update_address(c.base, c.address);
        ASSERT_TRUE(checked) << checked.error().render();
        // Compares the parsed result, not the text that was passed in; a caller that requests
        // href() asks for exactly what was checked.
        EXPECT_EQ(checked->href(), c.href);
    }
}

}  // namespace
}  // namespace tamsel::testing
