// Fuzz target: a model reply read as one operation and, for an answer, its citations checked
// against the sources of a question. Neither may crash; every refusal is one of the two
// messages; an accepted answer names only sources that exist, each once, in the order they
// were made; and a reply is read exactly when its text without surrounding white space is.
//
// The first byte says how many sources the question has made (0 to 7); the rest is the reply.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <variant>

#include "base/text.h"
#include "engine/assistant/answer_reader.h"

namespace assistant = tamsel::assistant;

namespace {

[[noreturn]] void fail(char const* what, std::string_view reply) {
    std::fprintf(stderr, "%s: %.*s\n", what,
                 static_cast<int>(reply.size() < 400 ? reply.size() : 400), reply.data());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    if (size == 0)
        return 0;
    std::size_t const source_count = data[0] % 8;
    std::string_view reply(reinterpret_cast<char const*>(data) + 1, size - 1);

    std::vector<assistant::Source> sources;
    for (std::size_t index = 1; index <= source_count; ++index)
        sources.push_back({.id = std::to_string(index),
                           .label = "label",
                           .target = tamsel::json::Value::object(),
                           .text = "text"});

    auto request = assistant::read_model_reply(reply);
    if (static_cast<bool>(request) !=
        static_cast<bool>(assistant::Request::from_json(tamsel::trim(reply))))
        fail("the reply reader and a reading of the trimmed text disagree", reply);
    if (!request) {
        if (request.error().message() != assistant::unsupported_operation_text)
            fail("a refused reply without the refusal message", reply);
        return 0;
    }
    auto const* answer = std::get_if<assistant::Request::Answer>(&request->operation);
    if (!answer)
        return 0;

    bool all_known = true;
    for (auto const& citation : answer->citations) {
        bool known = false;
        for (auto const& source : sources)
            known = known || source.id == citation;
        all_known = all_known && known;
    }
    auto cited = assistant::cited_sources(*answer, sources);
    if (static_cast<bool>(cited) != all_known)
        fail("a citation check that disagrees with the sources", reply);
    if (!cited) {
        if (cited.error().message() != assistant::unknown_citation_text)
            fail("a refused citation without the refusal message", reply);
        return 0;
    }
    std::set<std::string> const wanted(answer->citations.begin(), answer->citations.end());
    if (cited->size() != wanted.size())
        fail("cited sources missing or repeated", reply);
    for (std::size_t index = 1; index < cited->size(); ++index)
        if (std::stoul((*cited)[index - 1].id) >= std::stoul((*cited)[index].id))
            fail("cited sources out of the order they were made", reply);
    return 0;
}
