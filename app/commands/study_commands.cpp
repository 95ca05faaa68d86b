// The study commands: one request, or a batch of them under one hold of the catalogue. Word
// studies may build a Strong's index over a whole Bible, so they run on a copy of the
// catalogue with its lock released: the refresh and the other commands never wait on them.
#include "app/commands/handlers.h"
#include "engine/library/modules.h"
#include "engine/library/strong_lookup.h"
#include "engine/study/strong_words.h"
#include "engine/study/study_actions.h"
#include "platform/folders.h"

namespace tamsel::commands {

namespace {

constexpr char const* unknown_path_text = "unknown path";
constexpr char const* word_study_in_batch_text = "Word indexing uses the background command";

Result<std::filesystem::path> study_folder() {
    auto local = platform::local_identifier_folder();
    if (!local)
        return failure(unknown_path_text);
    return *local / "study";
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
        auto request = StudyRequest::from_json(element);
        if (!request)
            return failure(invalid(request.error()));
        requests.push_back(std::move(*request));
    }
    return requests;
}

std::string reply_element(Result<json::Ordered> const& answer) {
    json::Ordered element = json::Ordered::object();
    element["value"] = answer ? *answer : json::Ordered(nullptr);
    element["error"] = answer ? json::Ordered(nullptr) : json::Ordered(answer.error().render());
    return json::to_compact(element);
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
        auto value = TRY(modules->with_lock(
            [&](Modules& state) { return study_action(state, request, folder); }));
        return json::to_compact(value);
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
    auto study = TRY(strong_word_index(taken.modules, *taken.entry, request.query, folder, only));
    return json::to_compact(study);
}

Answer study_batch(Call& call) {
    auto requests = TRY(read_requests(call));
    auto folder = TRY(study_folder());
    auto* modules = TRY(modules_state(call));
    return modules->with_lock([&](Modules& state) -> Answer {
        std::string out = "[";
        for (std::size_t index = 0; index < requests.size(); ++index) {
            if (index > 0)
                out.push_back(',');
            auto const& request = requests[index];
            if (is_word_study_action(request.action))
                out += reply_element(failure(word_study_in_batch_text));
            else
                out += reply_element(study_action(state, request, folder));
        }
        return out + "]";
    });
}

}  // namespace tamsel::commands
