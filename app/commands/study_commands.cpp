// The study commands: one request, or a batch of them under one hold of the catalogue. Word
// studies may build a Strong's index over a whole Bible, so they run on a copy of the
// catalogue with its lock released: the refresh and the other commands never wait on them.
#include <variant>

#include "app/commands/handlers.h"
#include "app/commands/module_replies.h"
#include "app/commands/study_replies.h"
#include "engine/library/modules.h"
#include "engine/library/strong_lookup.h"
#include "engine/study/alignment.h"
#include "engine/study/strong_words.h"
#include "engine/study/study_actions.h"
#include "platform/folders.h"

namespace tamsel::commands {

namespace {

constexpr char const* unknown_path_text = "unknown path";
constexpr char const* word_study_in_batch_text = "Word indexing uses the background command";
constexpr char const* study_failed_text = "Study query failed";
constexpr char const* unknown_study_action_text = "Unknown study action";

// One request of a study pane. What `key`, `reference` and `query` mean depends on the
// action.
struct StudyRequest {
    std::string action;
    std::string key;
    VerseRef reference;
    std::string query;
};

// The two actions that answer from the Strong's word index.
bool is_word_study_action(std::string_view action) {
    return action == "words" || action == "occurrences";
}

Result<std::filesystem::path> study_folder() {
    auto local = platform::local_identifier_folder();
    if (!local)
        return failure(unknown_path_text);
    return *local / "study";
}

// An object with the four keys (others ignored) or an array of exactly the four values.
Result<StudyRequest> read_study_request(json::Value const& value) {
    StudyRequest request;
    if (value.is_array()) {
        if (value.size() != 4)
            return failure("invalid length " + std::to_string(value.size()) +
                           ", expected struct StudyRequest with 4 elements");
        request.action = TRY(json::read_string(value[0]));
        request.key = TRY(json::read_string(value[1]));
        request.reference = TRY(VerseRef::from_json(value[2]));
        request.query = TRY(json::read_string(value[3]));
        return request;
    }
    if (!value.is_object())
        return failure(json::invalid_type(json::describe(value), "struct StudyRequest"));
    bool action = false, key = false, reference = false, query = false;
    for (auto const& [name, member] : value.items()) {
        if (name == "action") {
            request.action = TRY(json::read_string(member));
            action = true;
        } else if (name == "key") {
            request.key = TRY(json::read_string(member));
            key = true;
        } else if (name == "reference") {
            request.reference = TRY(VerseRef::from_json(member));
            reference = true;
        } else if (name == "query") {
            request.query = TRY(json::read_string(member));
            query = true;
        }
    }
    for (auto [present, field] : {std::pair{action, "action"}, std::pair{key, "key"},
                                  std::pair{reference, "reference"}, std::pair{query, "query"}})
        if (!present)
            return failure(json::missing_field(field));
    return request;
}

Result<std::vector<StudyRequest>> read_requests(Call& call) {
    auto value = TRY(call.arguments().value("requests"));
    auto invalid = [&](Error const& reason) {
        return Error("invalid args `requests` for command `" + std::string(call.name()) +
                     "`: " + reason.render());
    };
    if (!value.is_array())
        return failure(invalid(json::invalid_type(json::describe(value), "a sequence")));
    std::vector<StudyRequest> requests;
    for (auto const& element : value) {
        auto request = read_study_request(element);
        if (!request)
            return failure(invalid(request.error()));
        requests.push_back(std::move(*request));
    }
    return requests;
}

// The Bibles of an alignment: the query is a JSON array of their keys.
Result<std::vector<std::string>> read_columns(std::string_view query) {
    return json::read_strings(TRY(json::parse(query)));
}

// What one study action read, written as its reply once the catalogue is released.
using StudyValue =
    std::variant<std::vector<std::string>, std::string, Resource, std::vector<ChapterVerse>,
                 std::vector<CommentaryEntry>, std::vector<CrossReference>,
                 std::vector<BibleColumn>, std::vector<AlignedRow>>;

struct WriteStudyReply {
    std::string operator()(std::vector<std::string> const& texts) const {
        return texts_reply(texts);
    }
    std::string operator()(std::string const& markup) const { return entry_reply(markup); }
    std::string operator()(Resource const& resource) const { return resource_reply(resource); }
    std::string operator()(std::vector<ChapterVerse> const& verses) const {
        return chapter_reply(verses);
    }
    std::string operator()(std::vector<CommentaryEntry> const& entries) const {
        return commentary_reply(entries);
    }
    std::string operator()(std::vector<CrossReference> const& references) const {
        return cross_references_reply(references);
    }
    std::string operator()(std::vector<BibleColumn> const& columns) const {
        return compare_reply(columns);
    }
    std::string operator()(std::vector<AlignedRow> const& rows) const {
        return alignment_reply(rows);
    }
};

// Answers one request other than a word study over the catalogue, whose lock the caller
// holds. The commentary and the topics read the query as the module whose numbering the
// reference is counted in.
Result<StudyValue> study_action(Modules& modules, StudyRequest const& request) {
    auto const& action = request.action;
    StudyPlace const place{request.reference, request.query};
    if (action == "keys")
        return TRY(list_entry_keys(modules, request.key, request.query));
    if (action == "entry")
        return TRY(read_entry_markup(modules, request.key, request.query));
    if (action == "resource")
        return TRY(read_study_resource(modules, request.key, request.query));
    if (action == "harmony-passage") {
        auto passage = TRY(ParsedReference::parse(request.query));
        return TRY(read_harmony_passage(modules, request.key, passage));
    }
    if (action == "commentary")
        return TRY(list_commentary(modules, request.key, place));
    if (action == "references")
        return TRY(list_cross_references(modules, request.key, request.reference));
    if (action == "related-topics")
        return TRY(list_related_topics(modules, request.key, place));
    if (action == "compare")
        return TRY(compare_bibles(modules, request.key, request.reference));
    if (action == "align") {
        auto columns = TRY(read_columns(request.query));
        auto rows = align_bibles(modules, request.key, request.reference, columns);
        if (!rows)
            return failure(rows.error().with_context(study_failed_text));
        return std::move(*rows);
    }
    return failure(Error(study_failed_text, {unknown_study_action_text}));
}

// One answer of a batch: {"value":...,"error":null}, or the value null and the error's text.
std::string refused_element(Error const& error) {
    return R"({"value":null,"error":)" + json::to_compact(json::Ordered(error.render())) + "}";
}

std::string batch_element(Result<StudyValue> const& value) {
    if (!value)
        return refused_element(value.error());
    return R"({"value":)" + std::visit(WriteStudyReply{}, *value) + R"(,"error":null})";
}

}  // namespace

Answer study_query(Call& call) {
    auto arguments = call.arguments();
    StudyRequest request;
    request.action = TRY(arguments.text("action"));
    request.key = TRY(arguments.text("key"));
    request.reference = TRY(arguments.verse_ref("reference"));
    request.query = TRY(arguments.text("query"));
    auto folder = TRY(study_folder());
    auto* modules = TRY(modules_state(call));

    if (!is_word_study_action(request.action)) {
        auto value =
            TRY(modules->with_lock([&](Modules& state) { return study_action(state, request); }));
        return std::visit(WriteStudyReply{}, value);
    }
    // Only the copy and the lexicon lookup hold the catalogue.
    struct Taken {
        std::vector<InstalledModule> modules;
        Result<std::string> entry;
    };
    auto taken = TRY(modules->with_lock([&](Modules& state) {
        return Taken{state.snapshot().modules, lookup_lexicon(state, request.query)};
    }));
    if (!taken.entry)
        return failure(taken.entry.error().message());
    std::optional<std::string_view> only;
    if (request.action == "occurrences")
        only = request.key;
    return word_study_reply(
        TRY(strong_word_index(taken.modules, *taken.entry, request.query, folder, only)));
}

Answer study_batch(Call& call) {
    auto requests = TRY(read_requests(call));
    // A batch writes nothing, but refuses as the single query does when the folder is unknown.
    TRY(study_folder());
    auto* modules = TRY(modules_state(call));
    return modules->with_lock([&](Modules& state) -> Answer {
        std::string out = "[";
        for (std::size_t index = 0; index < requests.size(); ++index) {
            if (index > 0)
                out.push_back(',');
            auto const& request = requests[index];
            if (is_word_study_action(request.action))
                out += refused_element(Error(word_study_in_batch_text));
            else
                out += batch_element(study_action(state, request));
        }
        return out + "]";
    });
}

}  // namespace tamsel::commands
