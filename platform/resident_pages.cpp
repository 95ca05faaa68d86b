#include "platform/resident_pages.h"

#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <utility>

namespace tamsel::platform {

namespace {

// The pages wholly inside [first, end).
struct PageRange {
    std::uintptr_t start;
    std::uintptr_t end;
};

PageRange whole_pages(std::uintptr_t first, std::uintptr_t end) {
    auto const page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    return {(first + page - 1) / page * page, end / page * page};
}

// The loaded segment of `object` that holds all of [start, end), or none.
ElfW(Phdr) const* load_segment_holding(dl_phdr_info const& object, std::uintptr_t start,
                                       std::uintptr_t end) {
    for (int index = 0; index < object.dlpi_phnum; ++index) {
        auto const& segment = object.dlpi_phdr[index];
        auto const first = object.dlpi_addr + segment.p_vaddr;
        if (segment.p_type == PT_LOAD && start >= first && end <= first + segment.p_memsz)
            return &segment;
    }
    return nullptr;
}

// Whether [start, end) lies wholly inside a segment of a loaded file that nothing writes.
bool in_read_only_segment(std::uintptr_t start, std::uintptr_t end) {
    struct Search {
        std::uintptr_t start, end;
        bool found = false;
    } search{start, end};
    (void)::dl_iterate_phdr(
        +[](dl_phdr_info* object, std::size_t, void* data) {
            auto& search = *static_cast<Search*>(data);
            auto const* segment = load_segment_holding(*object, search.start, search.end);
            search.found = segment && (segment->p_flags & PF_W) == 0;
            return segment ? 1 : 0;
        },
        &search);
    return search.found;
}

struct CodeSearch {
    std::uintptr_t module_address;
    bool first = true;  // the loader lists the executable first
};

int release_object_code(dl_phdr_info* object, std::size_t, void* data) {
    auto& search = *static_cast<CodeSearch*>(data);
    bool const executable = std::exchange(search.first, false);
    if (!executable &&
        !load_segment_holding(*object, search.module_address, search.module_address + 1))
        return 0;
    for (int index = 0; index < object->dlpi_phnum; ++index) {
        auto const& segment = object->dlpi_phdr[index];
        if (segment.p_type != PT_LOAD || (segment.p_flags & PF_W) != 0)
            continue;
        auto const start = object->dlpi_addr + segment.p_vaddr;
        auto const range = whole_pages(start, start + segment.p_memsz);
        // Dropped, not paged out: nothing writes these pages, so the mapping reads them from
        // the file again as they were. Paging out would take them from the system's cache
        // too, and is refused for a file that the user may not write, as an installed
        // program's are.
        if (range.start < range.end)
            (void)::madvise(reinterpret_cast<void*>(range.start), range.end - range.start,
                            MADV_DONTNEED);
    }
    return 0;
}

}  // namespace

void release_resident_pages(std::span<unsigned char const> bytes) {
    auto const first = reinterpret_cast<std::uintptr_t>(bytes.data());
    auto const range = whole_pages(first, first + bytes.size());
    if (range.start >= range.end)
        return;
    // A program's read-only data is dropped from the mapping, which reads it from the file
    // again, since paging out a file's pages is refused to a user who may not write the
    // file, as an installed program's are. Any other memory is paged out, which unlike
    // dropping keeps what the pages hold: written anonymous pages go to swap or stay, shared
    // ones stay.
    bool const read_only = in_read_only_segment(range.start, range.end);
    (void)::madvise(reinterpret_cast<void*>(range.start), range.end - range.start,
                    read_only ? MADV_DONTNEED : MADV_PAGEOUT);
}

void release_program_code_pages(void const* module_address) {
    CodeSearch search{reinterpret_cast<std::uintptr_t>(module_address)};
    (void)::dl_iterate_phdr(release_object_code, &search);
}

}  // namespace tamsel::platform
