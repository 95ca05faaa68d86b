/*
 * Fetches a book, verifies it, and installs it as a module in the folder of its kind. The
 * downloaded file is first kept in the downloads folder, then checked or converted in a work
 * folder, and the resulting module is copied beside its final place and renamed into it. Every
 * file is written under a temporary name, flushed and moved without replacing anything, so a final
 * name does not appear on a half-written file. The cancel flag is passed to the long steps and
 * read again between them. A failure after the download has been kept leaves that file where it
 * is.
 */
#include "app/book_downloads/install_book.h"

#include <fcntl.h>
#include <stdio.h>

#include <cerrno>

#include "app/book_downloads/book_messages.h"
#include "app/book_downloads/checksum_list.h"
#include "app/book_downloads/convert/convert_book.h"
#include "app/book_downloads/ready/check_book_ready.h"
#include "base/text.h"
#include "base/uuid.h"
#include "engine/library/module_db.h"
#include "engine/library/module_metadata.h"
#include "platform/file_descriptor.h"
#include "platform/files.h"
#include "platform/scratch_folder.h"

namespace tamsel::book_downloads {

namespace fs = std::filesystem;

namespace {

constexpr char const* choose_edition_text = "Choose an edition first";
constexpr char const* downloads_folder_text =
    "Cannot write to the downloads folder. Choose another folder in Preferences";
constexpr char const* no_checksum_text = "The book list did not supply a checksum for this book";
constexpr char const* unreadable_list_text = "The source checksum list is not readable text";
constexpr char const* unnamed_book_text = "The source checksum list does not name this book";
constexpr char const* malformed_list_text = "The source checksum list is malformed";
constexpr char const* lists_disagree_text =
    "The source checksum list and book list disagree. Nothing was downloaded";
constexpr char const* checksum_mismatch_text =
    "The book checksum did not match. Nothing was installed";
constexpr char const* already_installed_text =
    "Cannot install this book (it may already be installed)";

// Stages shown through the shared progress while the work runs; failures are returned to the
// caller instead.
constexpr char const* links_message = "Downloading verse links\u2026";
constexpr char const* checking_message = "Checking the downloaded book\u2026";
constexpr char const* converting_message = "Converting and checking the book\u2026";

// A module is copied into its kind folder in pieces of this size.
constexpr std::size_t copy_piece = 32 * 1024;
// Six random characters are drawn again while the name exists; past this many attempts the
// folder is full of leftovers.
constexpr int max_name_attempts = 1000;

// Reads the flag without clearing it, so a cancel request stays visible to each later check.
Result<void> check_cancel(Downloads const& downloads) {
    if (downloads.cancel->load())
        return failure(download_cancelled_text);
    return {};
}

// Replaces the stage text alone, holding the lock just for the assignment; the byte counts stay as
// the last download left them.
void set_message(Downloads& downloads, char const* message) {
    (void)downloads.progress->with_lock(
        [&](DownloadProgress& progress) { progress.message = message; });
}

// "<folder>/<prefix><6 random characters>", created exclusively; removed by its owner
// unless it is moved to its name.
Result<platform::TemporaryFile> create_temporary(fs::path const& folder, std::string_view prefix) {
    auto const exists = os_error(EEXIST);
    for (int attempt = 0; attempt < max_name_attempts; ++attempt) {
        auto file = platform::TemporaryFile::create_exclusive(
            folder / (std::string(prefix) + platform::random_name(6)));
        // A taken name is the one failure worth another draw. Others, such as a missing folder or
        // a full disk, would recur and are returned at once.
        if (file || file.error() != exists)
            return file;
    }
    return failure(os_error(EEXIST));
}

// Gives a flushed file its name, failing when a file of that name exists: a kept or
// installed file is never replaced. On failure the temporary file is removed. The folder is
// synced by the caller.
Result<void> move_without_replacing(platform::TemporaryFile file, fs::path const& target) {
    // The kernel checks for an existing target and renames in one step, so no other process can
    // create the name in between. The call works within one filesystem, which is why temporary
    // files are made in the folder of their target.
    if (::renameat2(AT_FDCWD, file.path().c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0)
        return failure(os_error(errno));
    (void)std::move(file).release();
    return {};
}

// The source's checksum list must name the book with the checksum its book list gave.
Result<void> check_source_checksums(Downloads& downloads, BookClient& client,
                                    CatalogEntry const& entry) {
    // Checked before the request, since without a checksum from the book list there is nothing to
    // compare the source's list with.
    if (!entry.checksum)
        return failure(no_checksum_text);
    auto const list = TRY(
        fetch_source_bytes(client, entry.checksums_url, *downloads.cancel, *downloads.progress));
    if (!is_valid_utf8(list))
        return failure(Error(unreadable_list_text, {not_utf8_text}));
    auto const listed = listed_checksum(list, entry.file);
    if (!listed)
        return failure(unnamed_book_text);
    // The form is checked before the comparison, so a damaged list is reported as malformed and
    // not as a disagreement.
    if (!is_sha256_text(*listed))
        return failure(malformed_list_text);
    if (!same_checksum(*listed, *entry.checksum))
        return failure(lists_disagree_text);
    return {};
}

// A book of the own library arrives as a finished module and keeps its kind as extension; the
// others keep the format they were downloaded in.
std::string kept_extension(CatalogEntry const& entry) {
    if (entry.source == own_library_source)
        return entry.kind;
    if (entry.source == sefaria_source)
        return "json";
    return "zip";
}

// Copies the module into an ".install-" file of the kind folder and flushes it.
Result<platform::TemporaryFile> copy_for_install(fs::path const& module,
                                                 fs::path const& kind_folder) {
    // Made in the kind folder because the work folder may be on another filesystem, where a rename
    // into place would fail.
    auto copy = TRY(create_temporary(kind_folder, ".install-"));
    auto source = TRY(platform::FileDescriptor::open(module, O_RDONLY));
    while (true) {
        auto piece = TRY(platform::read_up_to(source.get(), copy_piece));
        if (piece.empty())
            break;
        TRY(copy.write(piece));
    }
    // Flushed before the caller renames it, so that after a crash the final name does not stand
    // for missing data.
    TRY(copy.sync_and_close());
    return copy;
}

// File names on disk may be any bytes while JSON needs valid UTF-8, so the path is converted. The
// reference is null when the module yields no first verse.
json::Ordered install_reply(fs::path const& installed, CatalogEntry const& entry,
                            std::optional<VerseRef> const& first) {
    json::Ordered reply = json::Ordered::object();
    reply["path"] = to_valid_utf8(installed.native());
    reply["id"] = entry.id;
    reply["reference"] = first ? first->to_ordered() : json::Ordered(nullptr);
    return reply;
}

}  // namespace

Result<json::Ordered> install_book(Downloads& downloads, BookClient& client,
                                   CatalogEntry const& entry,
                                   DownloadsFolder const& downloads_folder) {
    if (entry.url.empty())
        return failure(choose_edition_text);
    bool const own_library = entry.source == own_library_source;

    auto const folder = TRY(downloads_folder());
    std::error_code error;
    fs::create_directories(folder, error);
    if (error)
        return failure(Error(downloads_folder_text, {os_error_text(error.value())}));

    // Done before the download, so a disagreement costs no more than fetching the list. Entries
    // without a list address skip this and rely on the checksum comparison below, if they carry a
    // checksum.
    if (!entry.checksums_url.empty())
        TRY(check_source_checksums(downloads, client, entry));

    // The book file: downloaded under a temporary name, checked, flushed, then kept.
    auto book =
        TRY(with_context(create_temporary(folder, ".book-download-"), downloads_folder_text));
    // The digest of the received bytes serves twice: for the comparison below and as an input to
    // the check or conversion.
    auto const digest = TRY(download_book_file(client, entry.url, book, *downloads.cancel,
                                               *downloads.progress, book_file_cap));
    // Returning here destroys the temporary file, so a book that fails the comparison is not kept.
    if (entry.checksum && !same_checksum(digest, *entry.checksum))
        return failure(checksum_mismatch_text);
    TRY(book.sync_and_close());
    TRY(check_cancel(downloads));
    // The random part lets the same book be downloaded again beside an earlier copy. The links
    // file shares the stem, so id "abc" gives "abc-<uuid>.zip" and "abc-<uuid>.links.json".
    auto const stem = entry.id + "-" + random_uuid();
    auto const book_file = folder / (stem + "." + kept_extension(entry));
    TRY(move_without_replacing(std::move(book), book_file));
    // Flushing the file does not cover its new name; the folder must be synced for the rename to
    // survive a crash.
    TRY(platform::sync_folder(folder));

    if (entry.links_url) {
        set_message(downloads, links_message);
        auto links = TRY(create_temporary(folder, ".book-links-"));
        TRY(download_book_file(client, *entry.links_url, links, *downloads.cancel,
                               *downloads.progress, links_file_cap));
        TRY(links.sync_and_close());
        TRY(check_cancel(downloads));
        TRY(move_without_replacing(std::move(links), folder / (stem + ".links.json")));
        TRY(platform::sync_folder(folder));
    }

    set_message(downloads, own_library ? checking_message : converting_message);
    // Held until the function returns, because the module may lie inside this folder and is still
    // read by the copy below.
    auto const work = TRY(platform::ScratchFolder::create(folder, ".book-convert-"));
    auto const module =
        own_library
            ? TRY(check_book_ready(entry, book_file, work.path(), digest, *downloads.cancel))
            : TRY(convert_book(entry, book_file, work.path(), downloads.converter, digest,
                               *downloads.cancel));

    // The kind is read from the module itself, since a conversion may settle it. An own library
    // book must also match the id and kind its entry promised. The inner function closes the
    // module before the file is copied.
    auto const kind = TRY([&]() -> Result<std::string> {
        auto const opened = TRY(open_module(module));
        if (own_library &&
            (opened.metadata().id != entry.source_id || opened.metadata().kind != entry.kind))
            return failure(different_library_book_text);
        return opened.metadata().kind;
    }());
    TRY(check_cancel(downloads));

    auto const target_folder = downloads.modules_folder / TRY(kind_folder(kind));
    fs::create_directories(target_folder, error);
    if (error)
        return failure(os_error(error.value()));
    auto copy = TRY(copy_for_install(module, target_folder));
    // The last point at which a cancel request takes effect; from the rename on, the book counts
    // as installed.
    TRY(check_cancel(downloads));
    // No random part here, unlike the kept download: a second install of the same entry and kind
    // meets the existing name and is refused.
    auto const installed = target_folder / (entry.id + "." + kind);
    auto moved = move_without_replacing(std::move(copy), installed);
    // The rename can fail for other reasons too, so the system's own error is kept beneath this
    // text.
    if (!moved)
        return failure(std::move(moved).error().with_context(already_installed_text));
    TRY(platform::sync_folder(target_folder));

    // Opens the installed copy, not the work file, so the reference in the reply comes from what
    // is now in the library.
    auto opened = TRY(open_module(installed));
    auto const first = TRY(first_module_verse(opened));
    return install_reply(installed, entry, first);
}

}  // namespace tamsel::book_downloads
