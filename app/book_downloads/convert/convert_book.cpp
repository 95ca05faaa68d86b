/*
 * Routes a downloaded book by its source to one of three conversions and returns the path of the
 * module made. CrossWire archives go to the converter program and their result is returned
 * directly. eBible archives are unpacked, verified and read from a folder, and Sefaria documents
 * are read from the book file; both then pass through one finishing step that fills in the
 * metadata, adds verse links and writes the module. The first step that fails ends the conversion
 * with its error, and the files already made stay in the work folder for the caller to remove.
 */
#include "app/book_downloads/convert/convert_book.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "app/book_downloads/book_messages.h"
#include "app/book_downloads/checksum_list.h"
#include "app/book_downloads/convert/list_files.h"
#include "app/book_downloads/convert/run_sword_converter.h"
#include "app/book_downloads/convert/sefaria_links.h"
#include "app/book_downloads/convert/sefaria_text.h"
#include "app/book_downloads/convert/unpack_book_zip.h"
#include "base/clock.h"
#include "base/digest.h"
#include "base/text.h"
#include "engine/import/import_source.h"
#include "engine/library/module_writer.h"
#include "engine/reference/books.h"
#include "platform/file_descriptor.h"
#include "platform/files.h"

namespace tamsel::book_downloads {

namespace fs = std::filesystem;

namespace {

constexpr char const* escapes_text = "Checksum filename escapes the book archive";
constexpr char const* failed_check_text = "A file inside the book failed its checksum check";
constexpr char const* changed_list_text = "The source checksum list has changed";
constexpr char const* no_scripture_text = "No scripture files in the downloaded book";
constexpr char const* split_text =
    "The source split this book across folders. Its new archive layout is not supported yet";
constexpr char const* competing_numbering_text =
    "The archive contains competing verse numbering files";

constexpr std::string_view checksum_list_name = "signature.txt.asc";
constexpr std::string_view copied_numbering_name = "download-numbering.vrs";
// Files are hashed in pieces of this size, never read whole.
constexpr std::size_t hash_piece = 32 * 1024;

// Resolves symbolic links and "..", and fails for a path that does not exist. A file that is
// listed but absent from the archive therefore ends the check here.
Result<fs::path> canonical_path(fs::path const& path) {
    std::error_code error;
    auto resolved = fs::canonical(path, error);
    if (error)
        return failure(os_error(error.value()));
    return resolved;
}

// Whether `path` is `root` or lies below it, compared component by component.
bool lies_inside(fs::path const& path, fs::path const& root) {
    // The path is inside when all of root's components were matched. Comparing components keeps
    // "/a/book2" out of "/a/book", which a plain text prefix would let in.
    return std::ranges::mismatch(root, path).in1 == root.end();
}

Result<std::string> file_sha256(fs::path const& file) {
    auto descriptor = TRY(platform::FileDescriptor::open(file, O_RDONLY));
    Digest digest(Digest::Algorithm::Sha256);
    while (true) {
        auto piece = TRY(platform::read_up_to(descriptor.get(), hash_piece));
        // An empty piece marks the end of the file.
        if (piece.empty())
            break;
        digest.update(piece);
    }
    return digest.finish_hex();
}

Result<void> verify_one_list(fs::path const& root, fs::path const& list) {
    auto const text = TRY(platform::read_file(list));
    if (!is_valid_utf8(text))
        return failure(not_utf8_text);
    auto const entries = read_archive_checksums(text);
    // A list that yields no entries is refused, since passing it would count a book as verified
    // with nothing compared.
    if (entries.empty())
        return failure(changed_list_text);
    // The root is resolved as well; if the work folder were reached through a link, resolved names
    // would otherwise not begin with it.
    auto const canonical_root = TRY(canonical_path(root));
    for (auto const& entry : entries) {
        // Names are relative to the list's own folder, not to root. An absolute name would replace
        // that folder in the join, and the test below then refuses it unless it leads inside root.
        // The test comes before hashing, so no file outside is read.
        auto const named = TRY(canonical_path(list.parent_path() / entry.name));
        if (!lies_inside(named, canonical_root))
            return failure(escapes_text);
        if (!same_checksum(TRY(file_sha256(named)), entry.digest))
            return failure(failed_check_text);
    }
    return {};
}

bool has_extension(fs::path const& file, std::initializer_list<std::string_view> extensions) {
    // filename() returns a temporary, so the name is copied to keep the view into it valid.
    auto const name = file.filename().native();
    // A name that merely starts with a dot, such as ".usfm", has no extension. The comparison is
    // case-sensitive, so "01.USFM" does not count as "usfm".
    auto const dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0)
        return false;
    std::string_view const extension = std::string_view(name).substr(dot + 1);
    return std::ranges::find(extensions, extension) != extensions.end();
}

bool is_scripture_file(fs::path const& file) {
    return has_extension(file, {"usfm", "sfm"});
}

Result<void> make_folder(fs::path const& folder) {
    // mkdir fails when the folder already exists, so a work folder cannot be used for a second
    // eBible conversion.
    if (::mkdir(folder.c_str(), 0755) != 0)
        return failure(os_error(errno));
    return {};
}

// The eBible path: the USFM folder of the unpacked archive, after its checksums and with
// its one numbering file beside the books, read by the USFM import.
Result<ModuleContent> convert_ebible(CatalogEntry const& entry, fs::path const& book_file,
                                     fs::path const& work_folder, std::atomic<bool> const& cancel) {
    auto const input = work_folder / "input";
    TRY(make_folder(input));
    TRY(unpack_book_zip(book_file, input, cancel));
    std::vector<fs::path> files;
    TRY(list_files_recursive(input, files));
    // The checks run before the import reads a file and before a numbering file is copied in, so
    // they see the archive as it was unpacked.
    TRY(verify_checksum_list(input, files));

    auto const first = std::ranges::find_if(files, is_scripture_file);
    if (first == files.end())
        return failure(no_scripture_text);
    // The folder of the first scripture file is taken as the book's, and every other scripture
    // file must lie directly in it, because the import is given just this one folder.
    auto const usfm_folder = first->parent_path();
    for (auto const& file : files) {
        if (is_scripture_file(file) && file.parent_path() != usfm_folder)
            return failure(split_text);
    }

    auto const numbering = find_numbering_files(files);
    // Two numbering files are refused even when one of them lies beside the books, as nothing here
    // could choose between them.
    if (numbering.size() >= 2)
        return failure(competing_numbering_text);
    // The import is handed only the USFM folder, so a numbering file found elsewhere in the
    // archive is copied there first.
    if (numbering.size() == 1 && numbering.front().parent_path() != usfm_folder) {
        std::error_code error;
        fs::copy_file(numbering.front(), usfm_folder / copied_numbering_name,
                      fs::copy_options::overwrite_existing, error);
        if (error)
            return failure(os_error(error.value()));
    }
    auto content = TRY(import::read_import_source(usfm_folder, entry.id, true));
    // The books are written in canonical order whatever their files are called, so the
    // module's first verse is that of its first book in the Bible.
    std::ranges::stable_sort(content.books, {}, [](auto const& book) {
        // A book without a known position sorts after all known ones, and such books keep their
        // order among themselves.
        return book_position(book.first).value_or(book_count);
    });
    return content;
}

// What the eBible and Sefaria paths share once they hold a module's content: the
// catalogue's fields, the verse links, the edition and the licence, then the writer.
Result<fs::path> complete(ModuleContent content, CatalogEntry const& entry,
                          fs::path const& book_file, fs::path const& converted,
                          std::string const& provenance, std::atomic<bool> const& cancel) {
    // This is the last look at the flag; a cancel that arrives later no longer stops the writing.
    if (cancel.load())
        return failure(download_cancelled_text);
    auto& metadata = content.metadata;
    metadata.id = entry.id;
    metadata.title = entry.name;
    metadata.short_name = entry.source_id;
    metadata.language = entry.language;
    // Any direction other than "rtl" is stored as "ltr".
    metadata.direction = entry.direction == "rtl" ? "rtl" : "ltr";
    metadata.source = provenance;
    // parse_sefaria_editions sets this address only for titles that are not Bible books.
    if (entry.links_url)
        TRY(apply_verse_links(content, entry, book_file));
    metadata.content_version = entry.version;
    // The right-hand side still holds the licence text read with the content, so that text is kept
    // on the lines below the entry's licence.
    metadata.licence = entry.licence + "\n" + metadata.licence;
    return write_module(converted, content);
}

}  // namespace

std::string conversion_provenance(CatalogEntry const& entry, std::int64_t seconds,
                                  std::string_view digest) {
    return entry.source + "; " + entry.url + "; edition " + entry.version +
           "; downloaded at Unix time " + std::to_string(seconds) +
           "; sha256=" + std::string(digest);
}

std::vector<fs::path> find_numbering_files(std::vector<fs::path> const& files) {
    std::vector<fs::path> numbering;
    std::ranges::copy_if(files, std::back_inserter(numbering),
                         [](fs::path const& file) { return has_extension(file, {"vrs"}); });
    return numbering;
}

Result<void> verify_checksum_list(fs::path const& root, std::vector<fs::path> const& files) {
    for (auto const& file : files) {
        // Only the file name is compared, so a list in any subfolder is verified, and a book may
        // have several.
        if (file.filename() == checksum_list_name)
            TRY(verify_one_list(root, file));
    }
    return {};
}

Result<fs::path> convert_book(CatalogEntry const& entry, fs::path const& book_file,
                              fs::path const& work_folder, fs::path const& converter,
                              std::string_view digest, std::atomic<bool> const& cancel) {
    auto const provenance = conversion_provenance(entry, unix_seconds_now(), digest);
    auto const converted = work_folder / "converted";
    // This path returns before complete, so the provenance is handed to the converter step instead
    // of being set there.
    if (entry.source == crosswire_source)
        return run_sword_converter(entry, book_file, work_folder, converter, digest, provenance,
                                   cancel);
    auto content = entry.source == ebible_source
                       ? TRY(convert_ebible(entry, book_file, work_folder, cancel))
                       : TRY(convert_sefaria_book(entry, book_file));
    return complete(std::move(content), entry, book_file, converted, provenance, cancel);
}

}  // namespace tamsel::book_downloads
