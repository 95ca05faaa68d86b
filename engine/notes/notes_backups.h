#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace tamsel::notes {

// Milliseconds in one UTC day: backups are dated by the day number of their time.
inline constexpr std::uint64_t milliseconds_per_day = 86'400'000;
// Backups whose date lies this many days or more before today are pruned.
inline constexpr std::uint64_t backup_keep_days = 30;

// The time in a backup's file name: the text between its first and second hyphen (or all
// after the first when there is no second) as an unsigned decimal number, "+" allowed.
// Nothing when there is no such number, as in "tamsel-notes.sqlite".
std::optional<std::uint64_t> backup_timestamp(std::filesystem::path const& backup);

}  // namespace tamsel::notes
