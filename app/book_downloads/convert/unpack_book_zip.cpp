/*
 * Expands a ZIP archive into a folder, checking each entry before its data is written. The entry
 * count is bounded first, then the names in the central directory are read a second time straight
 * from the file, so that both the reader's form and the stored form of a name pass the same check.
 * Each entry then goes through size, link and name checks in turn, and one failure ends the whole
 * run with earlier entries left in place. The copy step holds an entry to its declared size, so
 * the running total of declared sizes also bounds what reaches the disk.
 */
#include "app/book_downloads/convert/unpack_book_zip.h"

#include <fcntl.h>

#include <cerrno>
#include <fstream>
#include <memory>
#include <optional>
#include <system_error>
#include <vector>

#include <zip.h>

#include "app/book_downloads/book_messages.h"
#include "platform/file_descriptor.h"

namespace tamsel::book_downloads {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t copy_buffer_bytes = 8 * 1024;
// The file type bits of a Unix mode, and the type of a symbolic link.
constexpr zip_uint32_t file_type_mask = 0xF000;
constexpr zip_uint32_t symbolic_link_type = 0xA000;

constexpr char const* too_many_text = "Too many files in book archive";
constexpr char const* too_large_text = "Expanded book is too large";
constexpr char const* link_text = "Book archive contains a link";
constexpr char const* unsafe_text = "Unsafe filename in book archive";

// Closes the archive without writing anything back, which suits one opened read-only.
struct DiscardArchive {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct CloseEntry {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};

// The error codes of the filesystem calls here carry errno values, so they can go through the same
// conversion as other system errors.
Error filesystem_error(std::error_code const& error) {
    return os_error(error.value());
}

// Unix systems keep the file mode in the upper 16 bits of the external attributes. For 0xA1FF0000
// the shift gives 0xA1FF and the mask 0xA000, a symbolic link. Those bits have no such meaning for
// entries made on other systems, so the system is compared too.
bool is_link(zip_t* archive, zip_uint64_t index) {
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0)
        return false;
    bool unix_like = system == ZIP_OPSYS_UNIX || system == ZIP_OPSYS_OS_X;
    return unix_like && ((attributes >> 16) & file_type_mask) == symbolic_link_type;
}

// Copies one entry into a new file. At most the declared size is written: an entry that
// expands past what it declared (or past the per-file limit) is refused.
Result<void> copy_entry(zip_file_t* entry, fs::path const& target, std::uint64_t declared) {
    // O_EXCL makes a second entry of the same name fail instead of overwriting the first, and
    // O_NOFOLLOW refuses a symbolic link at the target.
    auto file =
        TRY(platform::FileDescriptor::open(target, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW));
    std::uint64_t allowed = std::min(declared, book_archive_file_limit);
    std::uint64_t written = 0;
    char buffer[copy_buffer_bytes];
    while (true) {
        auto count = zip_fread(entry, buffer, sizeof buffer);
        if (count < 0)
            return failure(zip_file_strerror(entry));
        if (count == 0)
            break;
        // Counted before the write, so the piece that crosses the limit is not written. With
        // 10,000 bytes declared, a full first read of 8,192 passes, and a second that brings the
        // sum to 10,001 is refused.
        written += static_cast<std::uint64_t>(count);
        if (written > allowed)
            return failure(too_large_text);
        TRY(platform::write_all(file.get(),
                                std::string_view(buffer, static_cast<std::size_t>(count))));
    }
    return file.close();
}

// Reads a ZIP header number of up to eight bytes, lowest byte first: 0x34 0x12 gives 0x1234. The
// cast to unsigned char keeps bytes from 0x80 up from being sign-extended over the higher ones.
// The caller makes sure that the range lies inside `bytes`.
std::uint64_t little_endian(std::string_view bytes, std::size_t at, std::size_t width) {
    std::uint64_t value = 0;
    for (std::size_t index = 0; index < width; ++index)
        value |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[at + index]))
                 << (8 * index);
    return value;
}

// The entry names of the central directory exactly as stored. The ZIP reader turns a NUL
// inside a name into a space, which would hide it from the name check, so the names are
// read again here. Nothing when the directory cannot be found where the end record says
// (an archive with data before it, say); the reader's names are checked alone then.
std::optional<std::vector<std::string>> stored_names(fs::path const& archive) {
    constexpr std::size_t end_record = 22;
    constexpr std::size_t longest_comment = 65535;
    std::ifstream in(archive, std::ios::binary);
    in.seekg(0, std::ios::end);
    auto size = static_cast<std::uint64_t>(in.tellg());
    if (!in || size < end_record)
        return std::nullopt;
    // The end record may be followed by a comment of up to 65,535 bytes, so this much of the
    // file's end is enough to contain it.
    auto tail_size = std::min<std::uint64_t>(size, end_record + longest_comment);
    std::string tail(tail_size, '\0');
    in.seekg(static_cast<std::streamoff>(size - tail_size));
    in.read(tail.data(), static_cast<std::streamsize>(tail_size));
    // The search runs backwards and takes the last signature. The length is given because the
    // comparison is on raw bytes, and a match too close to the end to hold a whole record is
    // rejected.
    auto end = tail.rfind(std::string_view("PK\x05\x06", 4));
    if (!in || end == std::string::npos || end + end_record > tail.size())
        return std::nullopt;
    std::uint64_t count = little_endian(tail, end + 10, 2);
    std::uint64_t offset = little_endian(tail, end + 16, 4);
    // These all-ones values mean that the real number did not fit and stands in the Zip64 record.
    if (count == 0xFFFF || offset == 0xFFFFFFFF) {
        // Zip64: the locator stands just before the end record.
        if (end < 20 || tail.compare(end - 20, 4, std::string_view("PK\x06\x07", 4)) != 0)
            return std::nullopt;
        // The locator holds the position of the Zip64 end record in the file, counted from its
        // start.
        std::uint64_t record = little_endian(tail, end - 20 + 8, 8);
        std::string zip64(56, '\0');
        in.seekg(static_cast<std::streamoff>(record));
        in.read(zip64.data(), static_cast<std::streamsize>(zip64.size()));
        if (!in || zip64.compare(0, 4, std::string_view("PK\x06\x06", 4)) != 0)
            return std::nullopt;
        count = little_endian(zip64, 32, 8);
        offset = little_endian(zip64, 48, 8);
    }
    // Checked before the loop, so a false count cannot make it collect names without bound.
    if (count > book_archive_entry_limit || offset >= size)
        return std::nullopt;
    std::vector<std::string> names;
    in.seekg(static_cast<std::streamoff>(offset));
    for (std::uint64_t index = 0; index < count; ++index) {
        std::string header(46, '\0');
        in.read(header.data(), static_cast<std::streamsize>(header.size()));
        if (!in || header.compare(0, 4, std::string_view("PK\x01\x02", 4)) != 0)
            return std::nullopt;
        auto name_length = little_endian(header, 28, 2);
        // The extra field and the entry comment follow the name and must be skipped to reach the
        // next header.
        auto skipped = little_endian(header, 30, 2) + little_endian(header, 32, 2);
        std::string name(name_length, '\0');
        in.read(name.data(), static_cast<std::streamsize>(name_length));
        in.seekg(static_cast<std::streamoff>(skipped), std::ios::cur);
        if (!in)
            return std::nullopt;
        names.push_back(std::move(name));
    }
    return names;
}

}  // namespace

bool is_unsafe_book_name(std::string_view name) {
    if (name.find_first_of(std::string_view(":\\\0", 3)) != std::string_view::npos)
        return true;
    if (name.starts_with('/'))
        return true;
    // Depth counts the folders below the start. "a/../b" goes 1, 0, 1 and passes; "a/../../b" goes
    // 1, 0, -1 and is refused. Empty parts and "." leave it unchanged.
    long depth = 0;
    std::size_t start = 0;
    while (start <= name.size()) {
        auto end = name.find('/', start);
        if (end == std::string_view::npos)
            end = name.size();
        auto part = name.substr(start, end - start);
        if (part == "..") {
            if (--depth < 0)
                return true;
        } else if (!part.empty() && part != ".") {
            ++depth;
        }
        start = end + 1;
    }
    return false;
}

Result<void> unpack_book_zip(fs::path const& archive_path, fs::path const& destination,
                             std::atomic<bool> const& cancel) {
    int code = 0;
    std::unique_ptr<zip_t, DiscardArchive> archive(
        zip_open(archive_path.c_str(), ZIP_RDONLY, &code));
    // With no archive object to ask, the text comes from a temporary error object, and is copied
    // before zip_error_fini releases it.
    if (!archive) {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        std::string text = zip_error_strerror(&error);
        zip_error_fini(&error);
        return failure(text);
    }
    auto count = zip_get_num_entries(archive.get(), 0);
    if (count < 0)
        return failure(zip_strerror(archive.get()));
    if (static_cast<std::uint64_t>(count) > book_archive_entry_limit)
        return failure(too_many_text);

    auto stored = stored_names(archive_path);
    // The two lists are compared by index, which means nothing when their lengths differ.
    if (stored && stored->size() != static_cast<std::uint64_t>(count))
        stored.reset();

    std::uint64_t declared_total = 0;
    for (zip_uint64_t index = 0; index < static_cast<zip_uint64_t>(count); ++index) {
        if (cancel.load())
            return failure(download_cancelled_text);
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(archive.get(), index, 0, &stat) != 0)
            return failure(zip_strerror(archive.get()));
        // Encrypted entries and unknown compression methods fail here, with the reader's text.
        std::unique_ptr<zip_file_t, CloseEntry> entry(zip_fopen_index(archive.get(), index, 0));
        if (!entry)
            return failure(zip_strerror(archive.get()));
        // An entry without a known size counts as zero bytes, so the copy refuses it as soon as it
        // yields data.
        std::uint64_t declared = (stat.valid & ZIP_STAT_SIZE) ? stat.size : 0;
        if (declared > book_archive_file_limit)
            return failure(too_large_text);
        // Three entries of 50,000,000 bytes reach the total limit exactly and pass; one more byte
        // is refused. Checking at each step also keeps the sum far from overflow.
        declared_total += declared;
        if (declared_total > book_archive_total_limit)
            return failure(too_large_text);
        if (is_link(archive.get(), index))
            return failure(link_text);
        std::string_view name = (stat.valid & ZIP_STAT_NAME) && stat.name ? stat.name : "";
        if (is_unsafe_book_name(name) || (stored && is_unsafe_book_name((*stored)[index])))
            return failure(unsafe_text);

        // Joined only after the name check: an absolute name would replace the destination
        // altogether, and ".." parts are resolved here.
        auto target = (destination / fs::path(name)).lexically_normal();
        std::error_code error;
        if (name.ends_with('/')) {
            fs::create_directories(target, error);
            if (error)
                return failure(filesystem_error(error));
            continue;
        }
        // An archive need not list its folders, or may list them after their files, so the parent
        // is made here. One that exists already is no error.
        fs::create_directories(target.parent_path(), error);
        if (error)
            return failure(filesystem_error(error));
        TRY(copy_entry(entry.get(), target, declared));
    }
    return {};
}

}  // namespace tamsel::book_downloads
