#pragma once

#include <cstdint>
#include <optional>

#include "app/updates/update_errors.h"
#include "app/updates/update_manifest.h"
#include "app/updates/updates_state.h"
#include "base/result.h"

namespace tamsel::updates {

// The largest manifest read, and how much of its signature file counts.
inline constexpr std::size_t manifest_cap = 65'536;
inline constexpr std::size_t signature_cap = 1'024;

// The body of check_update. An automatic check goes on only when automatic checks are on and
// a day has passed since the last check (a last check in the future counts as now); else it
// answers nothing, contacts nobody and writes nothing. A check that goes on first saves `now`
// as the last check, before the server is asked, so a failed check also counts for the day.
// Then it fetches the manifest and its signature, verifies and reads them, and keeps the
// release as the known one. Fails with the check's texts; the known release stays as it was.
Result<std::optional<Release>> check_update_worker(bool automatic, Updates& updates);
// The same at a given clock reading (Unix seconds).
Result<std::optional<Release>> check_update_at(bool automatic, Updates& updates, std::uint64_t now);

}  // namespace tamsel::updates
