/*
 * Turns the model's raw reply into a typed request, and maps an answer's citations back to the
 * sources they name; one unknown citation fails the whole answer.
 */
#include "engine/assistant/answer_reader.h"

#include <algorithm>
#include <set>
#include <string>

#include "base/text.h"

namespace tamsel::assistant {

Result<Request> read_model_reply(std::string_view reply) {
    auto request = Request::from_json(trim(reply));
    if (!request)
        return failure(std::move(request).error().with_context(unsupported_operation_text));
    return request;
}

Result<std::vector<Source>> cited_sources(Request::Answer const& answer,
                                          std::vector<Source> const& sources) {
    std::set<std::string_view> cited;
    for (auto const& citation : answer.citations) {
        bool const known = std::any_of(sources.begin(), sources.end(),
                                       [&](Source const& source) { return source.id == citation; });
        if (!known)
            return failure(unknown_citation_text);
        cited.insert(citation);
    }
    std::vector<Source> chosen;
    // Walking `sources` instead of the citations keeps their order and drops repeats: sources a,
    // b, c with citations c, a, c give a, c.
    for (auto const& source : sources)
        if (cited.contains(source.id))
            chosen.push_back(source);
    return chosen;
}

}  // namespace tamsel::assistant
