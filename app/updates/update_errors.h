#pragma once

namespace tamsel::updates {

// The three refusals of a manifest, its signature and its addresses. The check and the
// installation answer with the same sentences, which the front end shows unchanged.
inline constexpr char const* update_invalid =
    "The update information is incomplete or invalid. Nothing was installed.";
inline constexpr char const* update_address_refused =
    "The update address is not allowed. Nothing was installed.";
inline constexpr char const* update_signature_refused =
    "The update signature is missing or does not match. Nothing was installed.";

// The texts of the check, the download and the installation alike.
inline constexpr char const* update_unreachable =
    "Could not reach the update server. Check your connection and try again.";
inline constexpr char const* update_cancelled =
    "Update cancelled. Your current version is still available.";
inline constexpr char const* update_checksum_mismatch =
    "The update checksum does not match. Nothing was installed.";

}  // namespace tamsel::updates
