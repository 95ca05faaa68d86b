/*
 * Executes one read operation requested by the model and packs what it found. assistant_request
 * first makes sure the library options still equal the snapshot's, then dispatches on the
 * operation type to an Executor. Document and module reads test sharing before they fetch content.
 * Apart from the catalogue, results pass through snapshot.add_source, and the snapshot outlives
 * the operation, so sources accumulate over the question. indexable_module is the preparatory
 * step: it names the module whose index can be built before the locks are taken.
 */
#include "engine/assistant/operations.h"

#include <optional>

#include "engine/assistant/library_pages.h"
#include "engine/assistant/quoted_text.h"
#include "engine/documents/options_store.h"
#include "engine/search/library_search.h"
#include "engine/search/run_search.h"
#include "engine/search/search_index.h"

namespace tamsel::assistant {
namespace {

namespace fs = std::filesystem;

json::Value instruction_values(std::vector<ReadmeEntry> const& entries, json::Value& into) {
    for (auto const& entry : entries)
        into.push_back(readme_to_value(entry));
    return into;
}

// The last component of a document path as text, empty when there is none.
std::string file_name(std::string_view path) {
    // A path that ends in a separator has an empty filename, so "/a/b.pdf" gives "b.pdf" and "/a/"
    // gives nothing.
    fs::path name = fs::path(path).filename();
    if (name == "." || name == "..")
        return {};
    return name.string();
}

// "/a/b.pdf" and 3 give "b.pdf · page 3": the label shows no folder, while the full path is kept
// in the source's target.
std::string page_label(std::string_view path, std::uint32_t page) {
    return file_name(path) + " \u00B7 page " + std::to_string(page);
}

// This and the next two functions build a source's target. "kind" tells them apart, since the
// other members differ from one to the next.
json::Value document_target(std::string_view path, std::uint32_t page) {
    return json::Value{{"kind", "document"}, {"page", page}, {"path", std::string(path)}};
}

json::Value note_target(std::string_view id) {
    return json::Value{{"id", std::string(id)}, {"kind", "note"}};
}

json::Value verse_target(std::string_view key, VerseRef const& reference) {
    return json::Value{
        {"key", std::string(key)}, {"kind", "verse"}, {"reference", reference.to_value()}};
}

// Tags are stripped from the body only; the label is put in front as it stands. With an empty
// label the text begins with a space.
std::string note_text(notes::Item const& item) {
    return item.label + " " + strip_tags(item.html);
}

// The limit counts bytes, so text outside ASCII reaches it with fewer characters.
Result<void> check_search_text(std::string_view text) {
    if (text.size() > max_operation_search_bytes)
        return failure(search_too_long_text);
    return {};
}

// The listed module of exactly this key, when it may be shared.
Result<InstalledModule> shared_module(SharingSnapshot const& snapshot, Modules& modules,
                                      std::string_view key) {
    // The key is compared again after the lookup, so only an exact match counts. A missing module
    // and one that may not be shared fail with the same text. The module is returned as a copy,
    // which leaves the caller independent of the catalogue's entry.
    CatalogueEntry* entry = modules.listed(key);
    if (!entry || entry->module.key != key || !is_shared_source(snapshot, entry->module))
        return failure(module_not_available_text);
    return entry->module;
}

// Instruction files follow a module only when it was made from a library document.
std::vector<ReadmeEntry> module_readmes(SharingSnapshot& snapshot, InstalledModule const& module) {
    // The source is used as a path only if the id marks a library document and the path is
    // absolute; other modules bring no instruction files.
    fs::path source = module.metadata.source;
    if (!module.metadata.id.starts_with("library-") || !source.is_absolute())
        return {};
    return snapshot.take_pending_readmes(source);
}

// Lives for one operation. The two arrays belong to it, while the snapshot is the caller's, so
// sources and instruction files taken here remain recorded after it is gone.
struct Executor {
    SharingSnapshot& snapshot;
    Library& library;
    notes::NotesStore& notes;
    Modules& modules;
    fs::path const& index_folder;

    json::Value instructions = json::Value::array();
    json::Value quoted = json::Value::array();

    // Moves both arrays out, so an operation calls it once, as its last step.
    json::Value envelope() { return read_envelope(std::move(instructions), std::move(quoted)); }
    void take_readmes(std::vector<ReadmeEntry> const& entries) {
        instruction_values(entries, instructions);
    }

    // Lists only modules that may be shared and leaves out the others without a word. No source is
    // added, so a catalogue entry has no number to cite.
    Result<json::Value> operator()(Request::Catalog const&) {
        json::Value entries = json::Value::array();
        for (auto const& module : modules.snapshot().modules) {
            if (!is_shared_source(snapshot, module))
                continue;
            json::Value books = json::Value::array();
            for (auto const& book : module.books)
                books.push_back(
                    {{"chapters", book.chapters}, {"code", book.code}, {"name", book.name}});
            entries.push_back({{"books", std::move(books)},
                               {"key", module.key},
                               {"kind", module.metadata.kind},
                               {"title", module.metadata.title}});
        }
        return catalog_envelope(std::move(entries));
    }

    Result<json::Value> operator()(Request::SearchLibrary const& request) {
        TRY(check_search_text(request.text));
        LibraryStorePages pages(library);
        auto hits = TRY(search_library_text(&pages, request.text));
        // Holds pointers into `hits`, which must stay unchanged until the second loop is done.
        std::vector<PageHit const*> kept;
        for (auto const& hit : hits) {
            // The limit counts hits that passed the sharing tests, not hits looked at. With a
            // limit of 20 and the first five refused, the sixth to the twenty-fifth can still be
            // kept.
            if (kept.size() == max_search_sources)
                break;
            if (is_shareable_path(hit.path, snapshot.options) &&
                !inside_refused_folder(snapshot, hit.path))
                kept.push_back(&hit);
        }
        for (auto const* hit : kept) {
            take_readmes(snapshot.take_pending_readmes(hit->path));
            quoted.push_back(snapshot.add_source(page_label(hit->path, hit->page),
                                                 document_target(hit->path, hit->page), hit->text));
        }
        return envelope();
    }

    Result<json::Value> operator()(Request::ReadPage const& request) {
        // Sharing is judged before the database is asked, so a withheld document fails the same
        // way whether or not it is indexed.
        if (!is_shareable_path(request.path, snapshot.options) ||
            inside_refused_folder(snapshot, request.path))
            return failure(document_not_shared_text);
        auto pages = TRY(read_page_texts(library, request.path));
        // Pages are matched by their stored number and not by position, so gaps do no harm. A
        // document without indexed pages ends in the same failure as a missing page.
        auto page = std::find_if(pages.begin(), pages.end(),
                                 [&](Page const& p) { return p.number == request.page; });
        if (page == pages.end())
            return failure(page_not_indexed_text);
        // Instruction files are taken only once the page is found. Taking them changes the
        // snapshot, and a failed read gives the model just the refusal, so files taken earlier
        // would be lost to it.
        take_readmes(snapshot.take_pending_readmes(request.path));
        quoted.push_back(snapshot.add_source(page_label(request.path, request.page),
                                             document_target(request.path, request.page),
                                             page->text));
        return envelope();
    }

    Result<json::Value> operator()(Request::SearchNotes const& request) {
        TRY(check_search_text(request.text));
        std::string const needle = lower_case(request.text);
        // Every note is read, one at a time, even after the twentieth match: a note that
        // does not read fails the whole search.
        auto statement = TRY(notes.database().prepare("SELECT body FROM items ORDER BY id"));
        std::vector<notes::Item> matches;
        notes::Item item;
        std::string haystack;
        while (TRY(statement.step())) {
            TRY(notes::Item::read_text(TRY(statement.text(0)), item));
            if (item.deleted || matches.size() == max_search_sources)
                continue;
            haystack.clear();
            // The spaces keep neighbouring fields apart: a title ending in "ab" and a body
            // starting with "cd" do not match "bc".
            haystack.append(item.title).append(" ").append(item.html).append(" ");
            haystack.append(item.label).append(" ").append(item.folder);
            // Matches are gathered in id order, so when there are too many, those with the lowest
            // ids are kept. push_back copies the item, which the next row overwrites.
            if (lower_case(haystack).find(needle) != std::string::npos)
                matches.push_back(item);
        }
        for (auto const& match : matches)
            quoted.push_back(
                snapshot.add_source(match.title, note_target(match.id), note_text(match)));
        return envelope();
    }

    Result<json::Value> operator()(Request::ReadNote const& request) {
        auto item = TRY(notes::read_note_body(notes, request.id));
        // A deleted note can still be read from the store, so the flag has to be tested before
        // anything is quoted.
        if (item.deleted)
            return failure(note_deleted_text);
        quoted.push_back(snapshot.add_source(item.title, note_target(request.id), note_text(item)));
        return envelope();
    }

    Result<json::Value> operator()(Request::SearchModule const& request) {
        TRY(check_search_text(request.text));
        auto module = TRY(shared_module(snapshot, modules, request.key));
        CancelFlag never_cancelled = false;
        SearchProgress const unreported = [](std::uint64_t) {};
        // Normally finds the index that run_read_operation prepared before taking the locks. If
        // that build failed, the error comes out here.
        auto index = TRY(build_search_index(module.key, index_folder, never_cancelled, unreported));
        Query query;
        query.text = request.text;
        query.limit = max_search_sources;
        auto results = TRY(run_search(index, query, never_cancelled, unreported));
        // Follows the last step that can fail, so a failed search takes no instruction files from
        // the snapshot.
        take_readmes(module_readmes(snapshot, module));
        for (auto const& hit : results.hits)
            quoted.push_back(snapshot.add_source(module.metadata.title + " " + hit.label,
                                                 verse_target(request.key, hit.reference),
                                                 hit.text));
        return envelope();
    }

    Result<json::Value> operator()(Request::ReadPassage const& request) {
        auto module = TRY(shared_module(snapshot, modules, request.key));
        auto verses = TRY(modules.chapter(request.key, request.book, request.chapter));
        std::string const label = module.metadata.title + " " + request.book + " " +
                                  std::to_string(request.chapter) + ":" +
                                  std::to_string(request.verse);
        take_readmes(module_readmes(snapshot, module));
        for (auto const& verse : verses) {
            // An entry may cover several verses and is kept when its range contains the requested
            // one. For verse 5, an entry for 4 to 6 stays and one for 6 to 7 is skipped. If none
            // fits, the result has no sources but is still a success.
            if (verse.reference.verse > request.verse || verse.end_verse < request.verse)
                continue;
            // The label names the requested verse, the target the start of the entry: verse 5
            // inside 4 to 6 is labelled 5 and points to 4.
            quoted.push_back(snapshot.add_source(label, verse_target(request.key, verse.reference),
                                                 strip_tags(verse.markup)));
        }
        return envelope();
    }

    // std::visit needs a handler for every alternative. The conversation loop picks answers out
    // before it runs a read, so this one only refuses.
    Result<json::Value> operator()(Request::Answer const&) { return failure(answer_not_read_text); }
};

}  // namespace

Result<json::Value> assistant_request(SharingSnapshot& snapshot, Request const& request,
                                      Library& library, notes::NotesStore& notes, Modules& modules,
                                      fs::path const& index_folder) {
    // The sharing tests below rely on the snapshot's copy of the options. Reading them again
    // catches a change made since the snapshot was taken, before content is fetched.
    auto options = TRY(load_library_options(library));
    if (!(options == snapshot.options))
        return failure(settings_changed_text);
    Executor executor{snapshot, library, notes, modules, index_folder};
    return std::visit(executor, request.operation);
}

// Applies the same sharing test as the search itself, so no index is built for a withheld module.
// Failures become nullopt because the operation reports them, and the key is returned as a copy
// that stays valid after the catalogue's lock is released.
std::optional<std::string> indexable_module(SharingSnapshot const& snapshot, Modules& modules,
                                            Request const& request) {
    auto const* search = std::get_if<Request::SearchModule>(&request.operation);
    if (!search)
        return std::nullopt;
    auto module = shared_module(snapshot, modules, search->key);
    if (!module)
        return std::nullopt;
    return module->key;
}

}  // namespace tamsel::assistant
