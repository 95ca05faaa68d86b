/*
 * Runs one update check: it passes the daily gate, records the time, downloads the manifest and
 * then its signature, and stores the parsed release in the shared state. The settings lock covers
 * only the gate and the save, so it is not held during the network requests. The known release is
 * written last, after verification and parsing, so an earlier failure leaves it untouched.
 */
#include "app/updates/update_check.h"

#include <chrono>

#include "app/updates/update_address.h"
#include "app/updates/update_http.h"
#include "app/updates/update_signature.h"
#include "base/clock.h"
#include "base/text.h"

namespace tamsel::updates {

namespace {

constexpr std::uint64_t seconds_per_day = 86'400;
// How long the check waits for each answer and each read of a body.
constexpr std::chrono::seconds check_wait_limit{300};

// Whether the daily gate lets an automatic check through.
bool day_has_passed(UpdateSettings const& settings, std::uint64_t now) {
    // A last check later than `now` counts as no time passed, because the unsigned subtraction
    // would wrap to a huge number and open the gate. With last_check 1,000 and now 87,400, exactly
    // 86,400 seconds have passed, which is enough.
    auto const since = now >= settings.last_check ? now - settings.last_check : 0;
    return settings.automatic && since >= seconds_per_day;
}

// Fetches one small file into memory, keeping at most `keep` bytes.
std::expected<std::string, UpdateRequestFailure> fetch(UpdateSource const& source,
                                                       std::string const& url, std::size_t keep) {
    std::string body;
    UpdateRequest const request{.url = url,
                                .certificate_authority = source.certificate_authority,
                                .wait_limit = check_wait_limit};
    auto const got = get_from_update_server(request, [&](std::string_view block) -> Result<void> {
        // With `keep` 1,024 and 1,000 bytes held, a block of 100 adds only 24. The transfer ends
        // once the body is full, so the subtraction cannot wrap.
        body.append(block.substr(0, keep - body.size()));
        // Whatever comes after is not read at all.
        if (body.size() == keep)
            return failure("enough");
        return {};
    });
    // Stopped comes only from the cut-off above, so it counts as success with a full body.
    if (!got && got.error().kind != UpdateRequestFailure::Kind::Stopped)
        return std::unexpected(got.error());
    return body;
}

}  // namespace

Result<std::optional<Release>> check_update_worker(bool automatic, Updates& updates) {
    auto const now = unix_seconds_now();
    if (now < 0)
        return failure(update_invalid);
    return check_update_at(automatic, updates, static_cast<std::uint64_t>(now));
}

Result<std::optional<Release>> check_update_at(bool automatic, Updates& updates,
                                               std::uint64_t now) {
    auto const goes_on =
        TRY(updates.settings.with_lock([&](UpdateSettings& settings) -> Result<bool> {
            if (automatic && !day_has_passed(settings, now))
                return false;
            // A failed save leaves the lambda here, so last_check in memory stays as it was and no
            // request is sent.
            TRY(save_update_settings(updates, now, settings.automatic));
            settings.last_check = now;
            return true;
        }));
    if (!goes_on)
        return std::nullopt;

    auto const& source = updates.source;
    auto const manifest_url = source.base + "/update/latest.json";
    TRY(check_update_address(source.base, manifest_url));
    // One byte past the cap tells a manifest that is too large.
    auto const manifest = fetch(source, manifest_url, manifest_cap + 1);
    if (!manifest)
        return failure(update_unreachable);
    if (manifest->size() > manifest_cap)
        return failure(update_invalid);

    auto const signature_url = source.base + "/update/latest.json.sig";
    TRY(check_update_address(source.base, signature_url));
    // A longer signature file is cut at the cap without an error, unlike the manifest.
    auto const signature = fetch(source, signature_url, signature_cap);
    if (!signature) {
        // A refused status counts as a missing signature; other failures keep the text that
        // suggests trying again.
        if (signature.error().kind == UpdateRequestFailure::Kind::Status)
            return failure(update_signature_refused);
        return failure(update_unreachable);
    }
    if (!is_valid_utf8(*signature))
        return failure(update_unreachable);

    TRY(verify_update_signature(source.public_key, *manifest, *signature));
    auto release = TRY(parse_release(source, install_kind_name(updates.kind), *manifest));
    TRY(updates.release.with_lock([&](std::optional<Release>& known) { known = release; }));
    return release;
}

}  // namespace tamsel::updates
