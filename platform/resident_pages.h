#pragma once

#include <span>

namespace tamsel::platform {

// Lets the system take back the pages that lie wholly inside `bytes` and that this process
// alone maps, as it would under memory pressure: for data that is read once and then rarely,
// such as the front end's stored files. Nothing is lost: a later read brings the pages back,
// from the program's file for its own read-only data. Only advice: failures are ignored.
void release_resident_pages(std::span<unsigned char const> bytes);

// Lets go of the resident pages of the program's own code and constants: the segments that
// nothing writes, of the executable and of the loaded module that holds `module_address`.
// For code that ran once, such as the start's: a later call into it maps its pages from the
// file again, which the system keeps cached meanwhile. Written segments stay as they are.
// Only advice: failures are ignored.
void release_program_code_pages(void const* module_address);

}  // namespace tamsel::platform
