/*
 * Runs one book operation at a time and keeps a progress record that can be read meanwhile.
 * book_download_action claims the record, calls run_book_download_action and releases the record
 * whatever the outcome. The action fetches a source's list or a title's editions, asks for the
 * size of one entry, or installs one. Entries pass through the shared catalogue cache: a list
 * fills it and the other actions look their id up there, so a list has to come first. Cancelling
 * only sets a flag, which the running operation tests at certain points.
 */
#include "app/book_downloads/book_action.h"

#include <exception>

#include "app/book_downloads/book_messages.h"
#include "app/book_downloads/catalog/crosswire_list.h"
#include "app/book_downloads/catalog/ebible_list.h"
#include "app/book_downloads/catalog/library_catalogue.h"
#include "app/book_downloads/catalog/sefaria_index.h"
#include "app/book_downloads/catalog/url_text.h"

namespace tamsel::book_downloads {

namespace {

constexpr char const* busy_text = "Another book operation is still running";
constexpr char const* contacting_text = "Contacting the source\u2026";
constexpr char const* finished_text = "Finished";

// A source's list: where it lies, how it is read, and the message under which a reading
// failure reaches the user.
struct SourceList {
    std::string address;
    std::string failure_message;
    Result<Catalogue> (*read)(std::string_view body, BookSources const& sources);
};

// Compares the key byte for byte with the display names. The readers capture nothing, so they
// convert to plain function pointers and get the sources as an argument. An unknown key gives
// nullopt, which list turns into an error before any request is sent.
std::optional<SourceList> source_list(std::string_view key, BookSources const& sources) {
    if (key == own_library_source)
        return SourceList{sources.library + "/library/catalogue.json",
                          "Our library changed its book list. Please try again later",
                          [](std::string_view body, BookSources const& s) {
                              return parse_library_catalogue(body, s.library);
                          }};
    if (key == crosswire_source)
        return SourceList{sources.crosswire + "/ftpmirror/pub/sword/raw/mods.d.tar.gz",
                          "CrossWire changed its book list. Please try again later",
                          [](std::string_view body, BookSources const& s) {
                              return parse_crosswire_list(body, s.crosswire);
                          }};
    if (key == ebible_source)
        return SourceList{
            sources.ebible + "/Scriptures/translations.csv",
            std::string(ebible_source) + " changed its translation list. Please try again later",
            [](std::string_view body, BookSources const& s) {
                return parse_ebible_catalogue(body, s.ebible);
            }};
    if (key == sefaria_source)
        return SourceList{
            sources.sefaria + "/api/index", "Sefaria changed its book list. Please try again later",
            [](std::string_view body, BookSources const&) { return parse_sefaria_list(body); }};
    return std::nullopt;
}

// The common end of a list and an editions reply: nothing is stored once the operation was
// cancelled; otherwise the first entry of each id is kept, cached and replied.
Result<json::Ordered> list_tail(Downloads& downloads, Catalogue entries) {
    if (downloads.cancel->load())
        return failure(download_cancelled_text);
    // Duplicates go before the cache is filled. insert_or_assign keeps the last value written, so
    // with ids a, b, a the reply would show the first a while the cache held the second.
    auto kept = dedup_catalogue(std::move(entries));
    TRY(downloads.catalogue.with_lock([&](auto& cache) {
        // Entries of earlier lists stay in the cache. One with the same id is replaced, along with
        // any size that details had stored in it.
        for (auto const& entry : kept)
            cache.insert_or_assign(entry.id, entry);
    }));
    return catalogue_to_json(kept);
}

// Returns a copy, so the lock is free again before a request starts. A change to the copy reaches
// the cache only if the caller writes it back, as details does.
Result<CatalogEntry> cached_entry(Downloads& downloads, std::string_view id,
                                  char const* missing_text) {
    auto entry = TRY(downloads.catalogue.with_lock([&](auto& cache) -> std::optional<CatalogEntry> {
        auto found = cache.find(id);
        if (found == cache.end())
            return std::nullopt;
        return found->second;
    }));
    if (!entry)
        return failure(missing_text);
    return *entry;
}

Result<json::Ordered> list(Downloads& downloads, BookClient& client, std::string_view key) {
    auto source = source_list(key, downloads.sources);
    if (!source)
        return failure("Unknown book source");
    auto body =
        TRY(fetch_source_bytes(client, source->address, *downloads.cancel, *downloads.progress));
    // A body that arrived but cannot be read is reported under the source's own message; a failed
    // fetch has already returned with its download error.
    auto entries =
        TRY(with_context(source->read(body, downloads.sources), source->failure_message));
    return list_tail(downloads, std::move(entries));
}

Result<json::Ordered> editions(Downloads& downloads, BookClient& client, std::string_view id) {
    auto title = TRY(cached_entry(downloads, id, "Choose a book again"));
    // An empty url is what tells a Sefaria title from one of its editions. details makes the
    // opposite test and needs a url.
    if (title.source != sefaria_source || !title.url.empty())
        return failure("Choose a Sefaria title");
    auto address = TRY(
        append_path_segment(downloads.sources.sefaria + "/api/texts/versions", title.source_id));
    auto body = TRY(fetch_source_bytes(client, address, *downloads.cancel, *downloads.progress));
    auto entries = TRY(with_context(parse_sefaria_editions(title, body, downloads.sources.sefaria),
                                    "Sefaria changed its edition list. Please try again later"));
    return list_tail(downloads, std::move(entries));
}

Result<json::Ordered> details(Downloads& downloads, BookClient& client, std::string_view id) {
    auto entry = TRY(cached_entry(downloads, id, "Choose a book again"));
    if (entry.url.empty())
        return failure("Choose an edition first");
    // Any failure to learn the size leaves the entry as the source listed it.
    if (auto size = client.declared_size(entry.url)) {
        entry.size = *size;
        entry.size_note = "Download size";
    }
    if (downloads.cancel->load())
        return failure(download_cancelled_text);
    // Stored once the request is over, so that a later install of this id gets the entry with the
    // size found here.
    TRY(downloads.catalogue.with_lock(
        [&](auto& cache) { cache.insert_or_assign(entry.id, entry); }));
    return entry.to_json();
}

}  // namespace

Result<json::Ordered> run_book_download_action(Downloads& downloads, std::string_view action,
                                               std::string_view id,
                                               DownloadsFolder const& downloads_folder) {
    // The client is built before the action is chosen, so its failure is reported even for an
    // unknown action name.
    auto client = TRY(BookClient::create(downloads.sources, downloads.timeouts));
    if (action == "list")
        return list(downloads, client, id);
    if (action == "editions")
        return editions(downloads, client, id);
    if (action == "details")
        return details(downloads, client, id);
    if (action == "install") {
        auto const entry =
            TRY(cached_entry(downloads, id, "Load the book list and choose a book again"));
        return install_book(downloads, client, entry, downloads_folder);
    }
    return failure("Unknown book action");
}

Result<json::Ordered> book_download_action(Downloads& downloads, std::string_view action,
                                           std::string_view id,
                                           DownloadsFolder const& downloads_folder) {
    // The busy test and the busy set are one hold of the lock, so two calls cannot both
    // start.
    auto started = TRY(downloads.progress->with_lock([&](DownloadProgress& progress) {
        if (progress.busy)
            return false;
        progress = {.busy = true, .received = 0, .total = std::nullopt, .message = contacting_text};
        // Reached only by the call that won the busy test. A refused call returns earlier, so it
        // cannot wipe out a cancel meant for the running operation.
        downloads.cancel->store(false);
        return true;
    }));
    if (!started)
        return failure(busy_text);

    Result<json::Ordered> outcome = failure("The book operation ended without a result");
    // An exception leaving this function would skip the release below: busy would stay true and
    // every later call would be refused.
    try {
        outcome = run_book_download_action(downloads, action, id, downloads_folder);
    } catch (std::exception const& exception) {
        outcome = failure(std::string("The book operation failed: ") + exception.what());
    } catch (...) {
        outcome = failure("The book operation failed unexpectedly");
    }

    auto message = outcome ? std::string(finished_text) : outcome.error().render();
    // Releases the record. received and total keep their last values until the next start resets
    // them. If the lock fails, its error is returned in place of the outcome.
    TRY(downloads.progress->with_lock([&](DownloadProgress& progress) {
        progress.busy = false;
        progress.message = message;
    }));
    return outcome;
}

void cancel_book_download(Downloads& downloads) {
    // The flag is atomic, so this needs no lock and can be called while the operation runs on
    // another thread.
    downloads.cancel->store(true);
}

Result<DownloadProgress> book_download_progress(Downloads& downloads) {
    return downloads.progress->with_lock([](DownloadProgress& progress) { return progress; });
}

json::Ordered progress_to_json(DownloadProgress const& progress) {
    json::Ordered object = json::Ordered::object();
    object["busy"] = progress.busy;
    object["received"] = progress.received;
    object["total"] = progress.total ? json::Ordered(*progress.total) : json::Ordered(nullptr);
    object["message"] = progress.message;
    return object;
}

}  // namespace tamsel::book_downloads
