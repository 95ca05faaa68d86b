// The document library's command: every action of the library, document and search panes on
// the library, one Library connection per call.
#include "app/commands/library_commands.h"

#include <limits>
#include <optional>
#include <vector>

#include "app/commands/documents_replies.h"
#include "engine/documents/builtin_documents.h"
#include "engine/documents/document_conversion.h"
#include "engine/documents/draft.h"
#include "engine/documents/library_copies.h"
#include "engine/documents/library_database.h"
#include "engine/documents/options_store.h"
#include "engine/documents/page_search.h"
#include "engine/search/library_search.h"
#include "engine/search/query.h"

namespace tamsel::commands {

namespace {

// The action's arguments as the actions read them. A key is taken only when it holds a value
// of the kind the action expects; otherwise the action's default applies. Record keys are
// handed to their readers as they are, a missing one as null, so that the reader names what
// is wrong.
class ActionArguments {
  public:
    explicit ActionArguments(json::Value const& args)
        : m_args(args.is_object() ? &args : nullptr) {}

    std::string text(char const* key, std::string_view fallback = {}) const {
        auto const* value = find(key);
        return value && value->is_string() ? value->get<std::string>() : std::string(fallback);
    }
    bool boolean(char const* key, bool fallback) const {
        auto const* value = find(key);
        return value && value->is_boolean() ? value->get<bool>() : fallback;
    }
    // A page number: a non-negative integer that fits 32 bits, else the first page. A number
    // with a fraction part is a float to the JSON reader, so 2.5 reads as page 1 too.
    std::uint32_t page(char const* key) const {
        auto const* value = find(key);
        if (!value || !value->is_number_integer())
            return 1;
        auto read = json::read_u32(*value);
        return read ? *read : 1;
    }
    json::Value const& record(char const* key) const {
        static json::Value const missing;
        auto const* value = find(key);
        return value ? *value : missing;
    }

  private:
    json::Value const* find(char const* key) const {
        if (!m_args)
            return nullptr;
        auto found = m_args->find(key);
        return found == m_args->end() ? nullptr : &*found;
    }

    json::Value const* m_args;
};

constexpr std::string_view draft_expectation = "struct Draft";
constexpr std::string_view draft_array_expectation = "struct Draft with 4 elements";
constexpr std::size_t draft_field_count = 4;

// One entry of the edited draft: an object with its four keys (others skipped) or an array of
// the four values in field order, in the wording of the other record readers.
Result<Draft> read_draft(json::Value const& value) {
    Draft entry;
    if (value.is_array()) {
        if (value.size() < draft_field_count)
            return failure("invalid length " + std::to_string(value.size()) + ", expected " +
                           std::string(draft_array_expectation));
        if (value.size() > draft_field_count)
            return failure("invalid length " + std::to_string(value.size()) +
                           ", expected fewer elements in array");
        entry.page = TRY(json::read_u32(value[0]));
        entry.reference = TRY(json::read_string(value[1]));
        entry.html = TRY(json::read_string(value[2]));
        entry.doubtful = TRY(json::read_bool(value[3]));
        return entry;
    }
    if (!value.is_object())
        return failure(json::invalid_type(json::describe(value), draft_expectation));
    std::optional<std::uint32_t> page;
    std::optional<std::string> reference, html;
    std::optional<bool> doubtful;
    for (auto const& [key, member] : value.items()) {
        if (key == "page")
            page = TRY(json::read_u32(member));
        else if (key == "reference")
            reference = TRY(json::read_string(member));
        else if (key == "html")
            html = TRY(json::read_string(member));
        else if (key == "doubtful")
            doubtful = TRY(json::read_bool(member));
    }
    if (!page)
        return failure(json::missing_field("page"));
    if (!reference)
        return failure(json::missing_field("reference"));
    if (!html)
        return failure(json::missing_field("html"));
    if (!doubtful)
        return failure(json::missing_field("doubtful"));
    return Draft{*page, std::move(*reference), std::move(*html), *doubtful};
}

Result<std::vector<Draft>> read_drafts(json::Value const& value) {
    if (!value.is_array())
        return failure(json::invalid_type(json::describe(value), "a sequence"));
    std::vector<Draft> entries;
    entries.reserve(value.size());
    for (auto const& element : value)
        entries.push_back(TRY(read_draft(element)));
    return entries;
}

// The library text search over this call's own connection.
class OpenLibraryPages final : public LibraryPages {
  public:
    explicit OpenLibraryPages(Library& library) : m_library(library) {}
    Result<std::vector<PageHit>> search_pages(Query const& query) override {
        return search_library_pages(m_library, query);
    }

  private:
    Library& m_library;
};

// Reads only, and holds the status lock for nothing but the copy of its text.
Result<std::string> list_library(Library& library, LibraryStatus& status) {
    LibraryListing listing;
    listing.built_in = TRY(list_builtins(library));
    listing.options = TRY(TRY(load_library_options(library)).to_value());
    listing.copied = list_copies(library.folder);
    listing.documents = TRY(list_documents(library));
    // A poisoned status lock shows no status rather than failing the list.
    listing.status = status.with_lock([](std::string const& text) { return text; }).value_or("");
    return library_list_reply(listing);
}

Result<std::string> run_action(LibraryContext const& context, Library& library,
                               std::string_view action, ActionArguments const& args) {
    auto const path = args.text("path");
    if (action == "list")
        return list_library(library, *context.status);
    if (action == "languages") {
        auto const languages = TRY(list_ocr_languages(library, context.launch));
        return json::to_compact(json::Value(languages));
    }
    if (action == "configure") {
        auto options = TRY(Options::from_value(args.record("options")));
        TRY(configure_library(library, std::move(options), args.boolean("rebuild", false)));
        return null_answer();
    }
    if (action == "bring-in") {
        auto const chosen = TRY(json::read_strings(args.record("paths")));
        return copy_report_reply(TRY(bring_in_copies(library, chosen)));
    }
    if (action == "remove-copied") {
        TRY(remove_copy(library.folder, path));
        return null_answer();
    }
    if (action == "builtin-visible") {
        auto const id = args.text("id");
        auto const shown = TRY(set_builtin_visible(library, id, args.boolean("visible", true)));
        if (context.books_changed)
            context.books_changed(shown);
        return null_answer();
    }
    if (action == "pages")
        return pages_reply(TRY(read_page_texts(library, path)));
    if (action == "page-references")
        return verse_refs_reply(TRY(list_page_references(library, path, args.page("page"))));
    if (action == "image") {
        std::string out;
        json::append_string(
            out, TRY(render_page_image(library, path, args.page("page"), context.launch)));
        return out;
    }
    if (action == "search") {
        auto const& query = args.record("query");
        if (query.is_object())
            return page_hits_reply(
                TRY(search_library_pages(library, TRY(Query::from_json(query)))));
        OpenLibraryPages pages(library);
        return page_hits_reply(TRY(search_library_text(&pages, args.text("text"))));
    }
    if (action == "mentions") {
        auto const verse = TRY(VerseRef::from_json(args.record("reference")));
        return citing_pages_reply(
            TRY(pages_citing_verse(library, verse, args.text("scheme", "eng"))));
    }
    if (action == "draft")
        return drafts_reply(TRY(build_draft(library, path)));
    if (action == "convert") {
        auto const kind = args.text("kind");
        auto const title = args.text("title");
        auto const scheme = args.text("scheme", "eng");
        auto const rows = TRY(read_drafts(args.record("rows")));
        if (!context.modules)
            return failure(module_catalog_unavailable_text);
        std::string written =
            TRY(convert_draft(library, path, {kind, title, scheme}, rows, *context.modules));
        std::string out;
        json::append_string(out, written);
        return out;
    }
    return failure(unknown_library_action_text);
}

}  // namespace

Result<std::string> handle_library_action(LibraryContext const& context, std::string_view action,
                                          json::Value const& args) {
    // Opened first, so even an unknown action answers a library that cannot be opened.
    auto library = TRY(open_library(context.data_folder));
    return run_action(context, library, action, ActionArguments(args));
}

Answer library_action(Call& call) {
    auto arguments = call.arguments();
    auto const action = TRY(arguments.text("action"));
    auto const args = TRY(arguments.value("args"));
    auto* documents = TRY(managed(call.app.documents, "Documents", call.name()));
    auto* modules = TRY(managed(call.app.modules, "Modules", call.name()));

    LibraryContext context{
        .data_folder = documents->folder,
        .status = documents->status,
        .modules = modules->catalogue,
        // The event is posted before the reply, which goes through the same queue, so the
        // windows hear of the change before the caller reloads.
        .books_changed =
            [&shell = call.shell()](std::string const& path) {
                shell.post([&shell, path] {
                    (void)shell.emit(shell::EventTarget::all(), books_changed_event,
                                     json::Value{{"path", path}});
                });
            },
        .launch = {},
    };
    return handle_library_action(context, action, args);
}

}  // namespace tamsel::commands
