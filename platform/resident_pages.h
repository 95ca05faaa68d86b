#pragma once

#include <span>

namespace tamsel::platform {

// Lets the system take back the pages that lie wholly inside `bytes` and that this process
// alone maps, as it would under memory pressure: for data that is read once and then rarely,
// such as the front end's stored files. Nothing is lost: a later read brings the pages back,
// from the program's file for its own read-only data. Only advice: failures are ignored.
void release_resident_pages(std::span<unsigned char const> bytes);

}  // namespace tamsel::platform
