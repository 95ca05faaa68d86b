#pragma once

#include <compare>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "app/updates/update_source.h"
#include "base/result.h"

namespace tamsel::updates {

// One downloadable installation package of a release.
struct Package {
    std::string url;         // has the update server's origin
    std::uint64_t size = 0;  // exact size in bytes, 1 to 2,000,000,000
    std::string sha256;      // 64 hexadecimal digits of either case, as the manifest has them
    std::string signature;   // Base64 of the Ed25519 signature of package_signature_message

    bool operator==(Package const&) const = default;
};

// The update manifest: the newest release, as the server announces it.
struct Release {
    std::string version;        // MAJOR.MINOR.PATCH
    std::string date;           // exactly 10 bytes
    std::string notes;          // at most 16,000 bytes
    std::string download_page;  // the built-in download page
    // At most the entry of the kind this copy installs; every other kind is dropped unread.
    std::map<std::string, Package> packages;
    // No package for this copy's kind; worked out while reading, never read from the manifest.
    bool missing_for_this_system = false;

    bool operator==(Release const&) const = default;

    // Compact JSON for the front end: "null" when absent, else the members in the order
    // above, the packages in byte order of their kind.
    static std::string to_json(std::optional<Release> const& release);
};

// Reads and tests a manifest whose own signature the caller has already checked: strict
// JSON, the members and their types, the version, the download page and the limits; then,
// for the package of `package_kind` (the install kind's name, or nothing when this copy
// installs no package, which then misses every package), its address, size, digest and
// signature. Fails with one of the three refusal texts; a package of another kind cannot
// make it fail.
Result<Release> parse_release(UpdateSource const& source,
                              std::optional<std::string_view> package_kind,
                              std::string_view manifest);

struct ReleaseVersion {
    std::uint64_t major = 0, minor = 0, patch = 0;
    auto operator<=>(ReleaseVersion const&) const = default;
};

// The core form of Semantic Versioning: three decimal numbers without leading zeros, no
// pre-release or build part, no white space. Fails with the invalid text.
Result<ReleaseVersion> parse_release_version(std::string_view version);

// Whether `version` is greater than the running version, comparing the numbers in turn.
Result<bool> is_newer_release(std::string_view version);

// Lower-case hexadecimal text of a digest, two digits a byte.
std::string hex_digest(std::string_view bytes);

// Whether a manifest's sha256 text names `digest` (64 lower-case digits from hex_digest).
// Manifests may write the digits in upper case, so letters compare ignoring ASCII case.
bool sha256_matches(std::string_view manifest_sha256, std::string_view digest);

}  // namespace tamsel::updates
