// libzip is loaded on the first ZIP file that the program opens or writes, not at start: it
// brings libcrypto, which the idle program would otherwise map and relocate for nothing. The
// functions of libzip's interface that the program calls are defined here and forward to the
// library, which the first call loads. When it cannot be loaded, zip_open and the buffer
// source fail with an internal error, whose text says that the library is missing; the
// error records are then filled here as libzip fills them, and the other functions are only
// reached with a handle that the library gave. Each function calls only its own counterpart:
// in a program that also links libzip itself, libzip's calls between its own functions reach
// these.
#include <zip.h>

#include "base/on_demand_library.h"

namespace {

// What zip_error_strerror returns while the library is missing, whatever code the record holds.
// Being a literal, it needs no freeing.
constexpr char const* not_loaded_text = "the ZIP library could not be loaded";

// One pointer per forwarded function, typed from zip.h by decltype, which does not use the
// function itself. Forwarding another function takes three matching parts: a member here, a find
// in load and a definition below.
struct ZipFunctions {
    // Speaks for the library as a whole: the functions with a fallback test this flag, not the
    // pointer they are about to call.
    bool loaded = false;
    decltype(&zip_close) close = nullptr;
    decltype(&zip_discard) discard = nullptr;
    decltype(&zip_error_fini) error_fini = nullptr;
    decltype(&zip_error_init) error_init = nullptr;
    decltype(&zip_error_init_with_code) error_init_with_code = nullptr;
    decltype(&zip_error_strerror) error_strerror = nullptr;
    decltype(&zip_fclose) fclose = nullptr;
    decltype(&zip_file_add) file_add = nullptr;
    decltype(&zip_file_get_error) file_get_error = nullptr;
    decltype(&zip_file_get_external_attributes) file_get_external_attributes = nullptr;
    decltype(&zip_file_set_dostime) file_set_dostime = nullptr;
    decltype(&zip_file_strerror) file_strerror = nullptr;
    decltype(&zip_fopen_index) fopen_index = nullptr;
    decltype(&zip_fread) fread = nullptr;
    decltype(&zip_get_error) get_error = nullptr;
    decltype(&zip_get_num_entries) get_num_entries = nullptr;
    decltype(&zip_name_locate) name_locate = nullptr;
    decltype(&zip_open) open = nullptr;
    decltype(&zip_open_from_source) open_from_source = nullptr;
    decltype(&zip_set_file_compression) set_file_compression = nullptr;
    decltype(&zip_source_buffer) source_buffer = nullptr;
    decltype(&zip_source_buffer_create) source_buffer_create = nullptr;
    decltype(&zip_source_close) source_close = nullptr;
    decltype(&zip_source_error) source_error = nullptr;
    decltype(&zip_source_free) source_free = nullptr;
    decltype(&zip_source_keep) source_keep = nullptr;
    decltype(&zip_source_open) source_open = nullptr;
    decltype(&zip_source_read) source_read = nullptr;
    decltype(&zip_source_stat) source_stat = nullptr;
    decltype(&zip_stat_index) stat_index = nullptr;
    decltype(&zip_stat_init) stat_init = nullptr;
    decltype(&zip_strerror) strerror = nullptr;
};

// Pairs each exported name with its member by hand. The compiler cannot catch a swap between
// members of the same type, such as source_open and source_close, or source_free and source_keep.
ZipFunctions load() {
    ZipFunctions functions;
    // The pointers are called after this local is gone, so its destructor must leave the library
    // mapped.
    tamsel::OnDemandLibrary library(TAMSEL_ZIP_LIBRARY);
    library.find("zip_close", functions.close);
    library.find("zip_discard", functions.discard);
    library.find("zip_error_fini", functions.error_fini);
    library.find("zip_error_init", functions.error_init);
    library.find("zip_error_init_with_code", functions.error_init_with_code);
    library.find("zip_error_strerror", functions.error_strerror);
    library.find("zip_fclose", functions.fclose);
    library.find("zip_file_add", functions.file_add);
    library.find("zip_file_get_error", functions.file_get_error);
    library.find("zip_file_get_external_attributes", functions.file_get_external_attributes);
    library.find("zip_file_set_dostime", functions.file_set_dostime);
    library.find("zip_file_strerror", functions.file_strerror);
    library.find("zip_fopen_index", functions.fopen_index);
    library.find("zip_fread", functions.fread);
    library.find("zip_get_error", functions.get_error);
    library.find("zip_get_num_entries", functions.get_num_entries);
    library.find("zip_name_locate", functions.name_locate);
    library.find("zip_open", functions.open);
    library.find("zip_open_from_source", functions.open_from_source);
    library.find("zip_set_file_compression", functions.set_file_compression);
    library.find("zip_source_buffer", functions.source_buffer);
    library.find("zip_source_buffer_create", functions.source_buffer_create);
    library.find("zip_source_close", functions.source_close);
    library.find("zip_source_error", functions.source_error);
    library.find("zip_source_free", functions.source_free);
    library.find("zip_source_keep", functions.source_keep);
    library.find("zip_source_open", functions.source_open);
    library.find("zip_source_read", functions.source_read);
    library.find("zip_source_stat", functions.source_stat);
    library.find("zip_stat_index", functions.stat_index);
    library.find("zip_stat_init", functions.stat_init);
    library.find("zip_strerror", functions.strerror);
    functions.loaded = library.loaded();
    return functions;
}

// The functions below get their pointers here. The static is set up once, even when threads race
// for it, and a failed load is kept as well: it is not tried again in this process.
ZipFunctions const& libzip() {
    static ZipFunctions const functions = load();
    return functions;
}

}  // namespace

zip_t* zip_open(char const* path, int flags, int* error) {
    if (libzip().loaded)
        return libzip().open(path, flags, error);
    // The caller may pass null for the code. Fed through zip_error_init_with_code, the code
    // becomes a record whose text is not_loaded_text.
    if (error != nullptr)
        *error = ZIP_ER_INTERNAL;
    return nullptr;
}

zip_source_t* zip_source_buffer_create(void const* bytes, zip_uint64_t count, int free_after,
                                       zip_error_t* error) {
    if (libzip().loaded)
        return libzip().source_buffer_create(bytes, count, free_after, error);
    // The whole record is assigned, so it may be uninitialised before, and its null str leaves
    // zip_error_fini nothing to free.
    if (error != nullptr)
        *error = {.zip_err = ZIP_ER_INTERNAL, .sys_err = 0, .str = nullptr};
    return nullptr;
}

void zip_source_free(zip_source_t* source) {
    // A source that could not be made is null, and then the library is not asked at all:
    // source_free may itself be null after a failed load.
    if (source != nullptr)
        libzip().source_free(source);
}

// Needs a fallback because it takes no handle and so can be the first call of all, before a source
// or an archive exists.
void zip_error_init(zip_error_t* error) {
    if (libzip().loaded)
        libzip().error_init(error);
    else
        *error = {.zip_err = ZIP_ER_OK, .sys_err = 0, .str = nullptr};
}

void zip_error_init_with_code(zip_error_t* error, int code) {
    if (libzip().loaded)
        libzip().error_init_with_code(error, code);
    else
        *error = {.zip_err = code, .sys_err = 0, .str = nullptr};
}

char const* zip_error_strerror(zip_error_t* error) {
    return libzip().loaded ? libzip().error_strerror(error) : not_loaded_text;
}

// Without the library there is nothing to release: the records filled above hold no allocated
// text.
void zip_error_fini(zip_error_t* error) {
    if (libzip().loaded)
        libzip().error_fini(error);
}

// On success the archive is written and freed. On failure it stays open, so its error can be read
// and it still has to go to zip_discard.
int zip_close(zip_t* archive) {
    return libzip().close(archive);
}

void zip_discard(zip_t* archive) {
    libzip().discard(archive);
}

// The record lives inside the archive and must be read before the archive is closed or discarded.
zip_error_t* zip_get_error(zip_t* archive) {
    return libzip().get_error(archive);
}

int zip_fclose(zip_file_t* file) {
    return libzip().fclose(file);
}

// Success, an index of 0 or more, hands the source to the archive. On -1 the caller still owns it
// and must call zip_source_free.
zip_int64_t zip_file_add(zip_t* archive, char const* name, zip_source_t* source,
                         zip_flags_t flags) {
    return libzip().file_add(archive, name, source, flags);
}

zip_error_t* zip_file_get_error(zip_file_t* file) {
    return libzip().file_get_error(file);
}

int zip_file_get_external_attributes(zip_t* archive, zip_uint64_t index, zip_flags_t flags,
                                     zip_uint8_t* system, zip_uint32_t* attributes) {
    return libzip().file_get_external_attributes(archive, index, flags, system, attributes);
}

int zip_file_set_dostime(zip_t* archive, zip_uint64_t index, zip_uint16_t time, zip_uint16_t date,
                         zip_flags_t flags) {
    return libzip().file_set_dostime(archive, index, time, date, flags);
}

char const* zip_file_strerror(zip_file_t* file) {
    return libzip().file_strerror(file);
}

zip_file_t* zip_fopen_index(zip_t* archive, zip_uint64_t index, zip_flags_t flags) {
    return libzip().fopen_index(archive, index, flags);
}

// May give fewer bytes than asked; 0 means the end and -1 an error.
zip_int64_t zip_fread(zip_file_t* file, void* bytes, zip_uint64_t count) {
    return libzip().fread(file, bytes, count);
}

zip_int64_t zip_get_num_entries(zip_t* archive, zip_flags_t flags) {
    return libzip().get_num_entries(archive, flags);
}

// Gives -1 when no entry has the name, so the result must be checked before it is used as an
// unsigned index.
zip_int64_t zip_name_locate(zip_t* archive, char const* name, zip_flags_t flags) {
    return libzip().name_locate(archive, name, flags);
}

// Takes over the source only on success; after a null result the caller still has to free it.
zip_t* zip_open_from_source(zip_source_t* source, int flags, zip_error_t* error) {
    return libzip().open_from_source(source, flags, error);
}

int zip_set_file_compression(zip_t* archive, zip_uint64_t index, zip_int32_t method,
                             zip_uint32_t level) {
    return libzip().set_file_compression(archive, index, method, level);
}

// The bytes are not copied, so they must outlive the source; a non-zero free_after lets the
// library free them, which needs memory from malloc.
zip_source_t* zip_source_buffer(zip_t* archive, void const* bytes, zip_uint64_t count,
                                int free_after) {
    return libzip().source_buffer(archive, bytes, count, free_after);
}

int zip_source_close(zip_source_t* source) {
    return libzip().source_close(source);
}

zip_error_t* zip_source_error(zip_source_t* source) {
    return libzip().source_error(source);
}

// Adds a reference, which zip_source_free takes away again. It keeps a source usable after
// zip_close has dropped the archive's own.
void zip_source_keep(zip_source_t* source) {
    libzip().source_keep(source);
}

int zip_source_open(zip_source_t* source) {
    return libzip().source_open(source);
}

zip_int64_t zip_source_read(zip_source_t* source, void* bytes, zip_uint64_t count) {
    return libzip().source_read(source, bytes, count);
}

int zip_source_stat(zip_source_t* source, zip_stat_t* stat) {
    return libzip().source_stat(source, stat);
}

// The valid bits in stat tell which fields were filled; the others must not be relied on.
int zip_stat_index(zip_t* archive, zip_uint64_t index, zip_flags_t flags, zip_stat_t* stat) {
    return libzip().stat_index(archive, index, flags, stat);
}

void zip_stat_init(zip_stat_t* stat) {
    libzip().stat_init(stat);
}

// The text goes with the archive, so it must be copied before zip_discard.
char const* zip_strerror(zip_t* archive) {
    return libzip().strerror(archive);
}
