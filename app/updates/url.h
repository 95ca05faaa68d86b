#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace tamsel::updates {

// An absolute URL as the WHATWG URL rules read it, in their serialised pieces. The updater
// parses every address itself rather than trusting the HTTP library's reading, so that the
// origin it checks is the origin it asks for.
struct Url {
    std::string scheme;                   // ASCII lower case, without the ":"
    std::string username;                 // percent-encoded; empty when none
    std::string password;                 // percent-encoded; empty when none
    std::optional<std::string> host;      // a lower-case domain, dotted IPv4 or "[...]" IPv6
    std::optional<std::uint16_t> port;    // absent when missing or the scheme's default
    std::string path;                     // "/a/b" for the special schemes, else as written
    std::optional<std::string> query;     // without the "?"; absent when there was no "?"
    std::optional<std::string> fragment;  // without the "#"; "" after a final "#"

    // The URL written back whole, as the rules serialise it.
    std::string href() const;
};

// A tuple origin: scheme, host and port with the scheme's default filled in.
struct Origin {
    std::string scheme;
    std::string host;
    std::uint16_t port = 0;

    bool operator==(Origin const&) const = default;
};

// Parses `text` as an absolute URL (no base). Fails with one of the texts below, which name
// the fault; the updater shows its own sentence instead.
Result<Url> parse_absolute_url(std::string_view text);

// The origin of a URL of scheme http, https, ws, wss or ftp; nothing for an opaque origin
// ("file", "data" and every other scheme).
std::optional<Origin> url_origin(Url const& url);

namespace url_errors {
inline constexpr char const* not_utf8 = "the address is not valid UTF-8";
inline constexpr char const* no_scheme = "the address has no scheme";
inline constexpr char const* no_host = "the address has no host";
inline constexpr char const* bad_host = "the address has an invalid host";
inline constexpr char const* bad_port = "the address has an invalid port";
}  // namespace url_errors

}  // namespace tamsel::updates
