// libarchive is loaded on the first archive that the program reads (a book source's catalogue),
// not at start: with it come its compression and XML libraries and Nettle. The functions of
// libarchive's interface that the program calls are defined here and forward to the library,
// which the first call loads. When it cannot be loaded, archive_read_new answers null, which
// the caller reports as its reader failing to start; the other functions are only reached with
// a handle that the library gave.
#include <archive.h>

#include "base/on_demand_library.h"

namespace {

struct ArchiveFunctions {
    bool loaded = false;
    decltype(&archive_read_new) read_new = nullptr;
    decltype(&archive_read_free) read_free = nullptr;
    decltype(&archive_read_support_filter_gzip) read_support_filter_gzip = nullptr;
    decltype(&archive_read_support_format_raw) read_support_format_raw = nullptr;
    decltype(&archive_read_open_memory) read_open_memory = nullptr;
    decltype(&archive_read_next_header) read_next_header = nullptr;
    decltype(&archive_read_data) read_data = nullptr;
    decltype(&archive_filter_code) filter_code = nullptr;
    decltype(&archive_error_string) error_string = nullptr;
};

ArchiveFunctions load() {
    ArchiveFunctions functions;
    tamsel::OnDemandLibrary library(TAMSEL_ARCHIVE_LIBRARY);
    library.find("archive_read_new", functions.read_new);
    library.find("archive_read_free", functions.read_free);
    library.find("archive_read_support_filter_gzip", functions.read_support_filter_gzip);
    library.find("archive_read_support_format_raw", functions.read_support_format_raw);
    library.find("archive_read_open_memory", functions.read_open_memory);
    library.find("archive_read_next_header", functions.read_next_header);
    library.find("archive_read_data", functions.read_data);
    library.find("archive_filter_code", functions.filter_code);
    library.find("archive_error_string", functions.error_string);
    functions.loaded = library.loaded();
    return functions;
}

ArchiveFunctions const& libarchive() {
    static ArchiveFunctions const functions = load();
    return functions;
}

}  // namespace

archive* archive_read_new() {
    return libarchive().loaded ? libarchive().read_new() : nullptr;
}

int archive_read_free(archive* reader) {
    return reader != nullptr ? libarchive().read_free(reader) : ARCHIVE_OK;
}

int archive_read_support_filter_gzip(archive* reader) {
    return libarchive().read_support_filter_gzip(reader);
}

int archive_read_support_format_raw(archive* reader) {
    return libarchive().read_support_format_raw(reader);
}

int archive_read_open_memory(archive* reader, void const* bytes, size_t count) {
    return libarchive().read_open_memory(reader, bytes, count);
}

int archive_read_next_header(archive* reader, archive_entry** entry) {
    return libarchive().read_next_header(reader, entry);
}

la_ssize_t archive_read_data(archive* reader, void* bytes, size_t count) {
    return libarchive().read_data(reader, bytes, count);
}

int archive_filter_code(archive* reader, int filter) {
    return libarchive().filter_code(reader, filter);
}

char const* archive_error_string(archive* reader) {
    return libarchive().error_string(reader);
}
