/*
 * Builds a ZIP archive in a memory buffer through libzip. Adding an entry only registers a source
 * for its bytes; libzip reads and compresses them in zip_close, which finish calls, so the
 * contents have to stay in place until then. The package owns the strings passed to add, while
 * add_static relies on its caller to keep them. Closing uses up the archive handle, and the result
 * is then read back from the buffer source.
 */
#include "engine/output/zip_package.h"

#include <utility>

#include <zip.h>

namespace tamsel::output {

namespace {

constexpr char const* entry_failed_text = "Could not write document";

// 1980-01-01 00:00:00, the earliest time a ZIP entry can hold: year 0 from 1980, month 1,
// day 1 in the date word; zero in the time word.
constexpr zip_uint16_t dos_date = (0 << 9) | (1 << 5) | 1;
constexpr zip_uint16_t dos_time = 0;

// zlib's default level. libzip's own default (asked for with 0) is the slowest, level 9,
// which costs several times the time for a few per cent of size.
constexpr zip_uint32_t deflate_level = 6;

// Copies the message before zip_error_fini, because the text belongs to the error object. The
// caller must not use the error afterwards.
Error zip_error_text(zip_error_t& error) {
    Error result(zip_error_strerror(&error));
    zip_error_fini(&error);
    return result;
}

}  // namespace

Result<ZipPackage> ZipPackage::create() {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (!buffer)
        return failure(zip_error_text(error));
    zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
    if (!archive) {
        // A failed open leaves the source with the caller; a successful one passes it to the
        // archive.
        zip_source_free(buffer);
        return failure(zip_error_text(error));
    }
    zip_error_fini(&error);
    // The archive releases its source on close; one more reference keeps the bytes for us.
    zip_source_keep(buffer);
    return ZipPackage(archive, buffer);
}

// Clearing the other's pointers leaves its destructor nothing to release. Moving a deque keeps its
// strings at their addresses, so the pointers libzip already holds stay valid.
ZipPackage::ZipPackage(ZipPackage&& other) noexcept
    : m_archive(other.m_archive),
      m_buffer(other.m_buffer),
      m_contents(std::move(other.m_contents)) {
    other.m_archive = nullptr;
    other.m_buffer = nullptr;
}

// Discarding drops the archive's reference to the buffer without writing anything, and the free
// drops the package's own. After finish only the buffer is left to release.
ZipPackage::~ZipPackage() {
    if (m_archive)
        zip_discard(m_archive);
    if (m_buffer)
        zip_source_free(m_buffer);
}

Result<void> ZipPackage::add_static(std::string_view name, std::string_view bytes,
                                    Compression compression) {
    // The final 0 tells libzip not to free the bytes itself.
    zip_source_t* source = zip_source_buffer(m_archive, bytes.data(), bytes.size(), 0);
    if (!source)
        return failure(zip_strerror(m_archive));
    // libzip needs a terminated name, which a string_view does not promise. Without an overwrite
    // flag, a name already in the archive is an error.
    zip_int64_t index = zip_file_add(m_archive, std::string(name).c_str(), source, 0);
    if (index < 0) {
        // Only a failed add leaves the source to free here. Once added it belongs to the archive,
        // so the failure further down must not free it.
        zip_source_free(source);
        return failure(zip_strerror(m_archive));
    }
    auto entry = static_cast<zip_uint64_t>(index);
    zip_int32_t method = compression == Compression::Stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE;
    if (zip_set_file_compression(m_archive, entry, method, deflate_level) != 0 ||
        zip_file_set_dostime(m_archive, entry, dos_time, dos_date, 0) != 0)
        return failure(zip_strerror(m_archive));
    return {};
}

Result<void> ZipPackage::add(std::string_view name, std::string bytes, Compression compression) {
    // Stored first and viewed afterwards: a short string can hold its characters inside itself, so
    // a view of the parameter would dangle after the move.
    m_contents.push_back(std::move(bytes));
    return add_static(name, m_contents.back(), compression);
}

Result<void> ZipPackage::write_entry(std::string_view name, std::string bytes) {
    return with_context(add(name, std::move(bytes), Compression::Deflate), entry_failed_text);
}

Result<void> ZipPackage::write_static_entry(std::string_view name, std::string_view bytes) {
    return with_context(add_static(name, bytes, Compression::Deflate), entry_failed_text);
}

Result<std::string> ZipPackage::finish() && {
    // Taking the handle out keeps the destructor from discarding it again: a successful close
    // frees it, a failed one leaves it to the discard below.
    zip_t* archive = std::exchange(m_archive, nullptr);
    if (zip_close(archive) != 0) {
        // The message belongs to the archive, so it is copied before the discard.
        Error error(zip_strerror(archive));
        zip_discard(archive);
        return failure(std::move(error));
    }
    m_contents.clear();
    zip_source_t* buffer = m_buffer;
    if (zip_source_open(buffer) != 0)
        return failure(zip_error_strerror(zip_source_error(buffer)));
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_source_stat(buffer, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE)) {
        Error error(zip_error_strerror(zip_source_error(buffer)));
        zip_source_close(buffer);
        return failure(std::move(error));
    }
    std::string bytes(stat.size, '\0');
    zip_int64_t read = zip_source_read(buffer, bytes.data(), bytes.size());
    zip_source_close(buffer);
    // A short read fails too, so a truncated archive is not returned.
    if (read < 0 || static_cast<zip_uint64_t>(read) != stat.size)
        return failure(zip_error_strerror(zip_source_error(buffer)));
    return bytes;
}

}  // namespace tamsel::output
