#include "platform/resident_pages.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace tamsel::platform {

void release_resident_pages(std::span<unsigned char const> bytes) {
    auto const page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    auto const start = (reinterpret_cast<std::uintptr_t>(bytes.data()) + page - 1) / page * page;
    auto const end = (reinterpret_cast<std::uintptr_t>(bytes.data()) + bytes.size()) / page * page;
    // Paging out, unlike dropping, keeps what the pages hold whatever kind of memory they
    // are: written anonymous pages go to swap or stay, shared ones stay.
    if (start < end)
        (void)::madvise(reinterpret_cast<void*>(start), end - start, MADV_PAGEOUT);
}

}  // namespace tamsel::platform
