// The module search commands: a search runs on the blocking pool under its window's cancel
// flag, sends its progress on the page's channel and answers the results.
#include <memory>

#include "app/commands/handlers.h"
#include "app/commands/search_replies.h"
#include "engine/library/modules.h"
#include "engine/search/run_search.h"
#include "engine/search/search_index.h"
#include "platform/folders.h"

namespace tamsel::commands {

namespace {

constexpr char const* not_installed_text = "The selected module is no longer installed";
constexpr char const* unknown_path_text = "unknown path";

using SharedFlag = std::shared_ptr<std::atomic<bool>>;

// Words the refusal of an argument that is present but unusable. For the key "progress" the text
// begins "invalid args `progress` for command `" and ends with the rendered reason.
Error invalid_argument(std::string_view command, std::string_view key, Error const& reason) {
    return Error("invalid args `" + std::string(key) + "` for command `" + std::string(command) +
                 "`: " + reason.render());
}

Result<Query> read_query(Call& call) {
    auto value = TRY(call.arguments().value("query"));
    auto query = Query::from_json(value);
    if (!query)
        return failure(invalid_argument(call.name(), "query", query.error()));
    return query;
}

// The argument is plain JSON; the request turns it into a channel of the page, or gives nothing
// when it can't.
Result<shell::Channel> read_channel(Call& call) {
    auto value = TRY(call.arguments().value("progress"));
    auto channel = call.request.channel(value);
    if (!channel)
        return failure(
            invalid_argument(call.name(), "progress", Error("expected a channel of the page")));
    return std::move(*channel);
}

// The returned function holds its own copy of the channel, but only the pointer of `stage`, so
// pass a string literal. A count of 500 while indexing is sent as
// {"count":500,"stage":"Indexing"}.
SearchProgress progress_of(shell::Channel const& channel, char const* stage) {
    return [channel, stage](std::uint64_t count) {
        channel.send(json::Value{{"count", count}, {"stage", stage}});
    };
}

// Runs the two stages in order with one cancel flag, so a cancel reaches whichever is running. A
// failed index build returns before the search starts.
Result<shell::PooledJson> search(std::string const& key, std::filesystem::path const& folder,
                                 Query const& query, CancelFlag const& cancel,
                                 shell::Channel const& channel) {
    auto index = TRY(build_search_index(key, folder, cancel, progress_of(channel, "Indexing")));
    auto results = TRY(run_search(index, query, cancel, progress_of(channel, "Searching")));
    return search_reply(results);
}

}  // namespace

// The arguments, the module and the folder are checked before the flag is registered, so a request
// refused for one of them doesn't stop the search its window already runs.
Answer search_module(Call& call) {
    auto arguments = call.arguments();
    auto key = TRY(arguments.text("key"));
    auto query = TRY(read_query(call));
    auto channel = TRY(read_channel(call));
    auto* jobs = TRY(managed(call.app.search_jobs, "SearchJobs", call.name()));

    auto* modules = TRY(modules_state(call));
    // Only a bool leaves the lock, not the pointer that `listed` gives, and the lock isn't held
    // during the search.
    bool const installed =
        TRY(modules->with_lock([&](Modules& state) { return state.listed(key) != nullptr; }));
    if (!installed)
        return failure(not_installed_text);
    auto local = platform::local_identifier_folder();
    if (!local)
        return failure(unknown_path_text);
    auto const folder = *local / "search";

    // A newer search of the same window asks the older one to stop.
    auto const label = call.request.label;
    // Each search has a flag of its own, shared between this call and the map. It stays alive for
    // this call even after a newer search has replaced the map's entry.
    auto flag = std::make_shared<std::atomic<bool>>(false);
    TRY(jobs->running.with_lock([&](auto& running) {
        // `try_emplace` leaves an existing entry as it is. In that case the older search's flag is
        // set first and then swapped for the new one; the other way round, the new search would
        // cancel itself.
        auto [entry, added] = running.try_emplace(label, flag);
        if (!added) {
            entry->second->store(true);
            entry->second = flag;
        }
    }));
    // No TRY here: the answer is kept, error or not, so that the entry below is removed in both
    // cases.
    auto answer = search(key, folder, query, *flag, channel);
    TRY(jobs->running.with_lock([&](auto& running) {
        auto entry = running.find(label);
        // Removes the entry only if it is still this search's. If search B replaced A, A ends
        // later and finds B's flag; erasing that would leave B out of reach of `cancel_search`.
        if (entry != running.end() && entry->second == flag)
            running.erase(entry);
    }));
    return answer;
}

// Sets the flag and returns without waiting for the search to stop; the search removes its own
// entry. A window with no running search also gets null.
Answer cancel_search(Call& call) {
    auto* jobs = TRY(managed(call.app.search_jobs, "SearchJobs", call.name()));
    TRY(jobs->running.with_lock([&](auto& running) {
        auto entry = running.find(call.request.label);
        if (entry != running.end())
            entry->second->store(true);
    }));
    return null_answer();
}

}  // namespace tamsel::commands
