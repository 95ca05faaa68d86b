// A stand-in for both companies' APIs on loopback, for the end-to-end tests: it makes its
// own certificate authority, writes "sources.json" for TAMSEL_TEST_SOURCES into the given
// folder (the assistant's hosts and, pointing at itself, the four book sources, which it
// does not serve), prints "ready <origin>" and serves until its standard input closes.
//
//   assistant_company_stand_in <folder>
//
// Its model studies like a careful user: it reads the catalogue first, then John 3:16 in the
// first Bible listed, and answers citing the first source it was given. A connection check
// is answered "connected". The key "sk-refused" is refused with 401 everywhere.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include "base/json.h"
#include "tests/app/book_downloads/stand_in.h"

namespace {

namespace json = tamsel::json;
using namespace tamsel::testing;

std::string key_of(httplib::Request const& request) {
    if (request.has_header("x-api-key"))
        return request.get_header_value("x-api-key");
    auto const authorization = request.get_header_value("Authorization");
    return authorization.starts_with("Bearer ") ? authorization.substr(7) : "";
}

// The next operation for a conversation: what the model has seen decides it.
std::string next_reply(std::string const& conversation_text) {
    auto conversation = json::parse(conversation_text);
    if (!conversation || !conversation->is_array() || conversation->size() < 2)
        return "connected";
    auto const rounds = (conversation->size() - 2) / 2;
    json::Value const& last = conversation->back();
    if (rounds == 0)
        return R"({"op":"catalog"})";
    if (rounds == 1) {
        for (auto const& entry : last.value("quoted_data", json::Value::array()))
            if (entry.value("kind", "") == "bible")
                return json::to_compact(json::Value{{"op", "read_passage"},
                                                    {"key", entry["key"]},
                                                    {"book", "JHN"},
                                                    {"chapter", 3},
                                                    {"verse", 16}});
        return R"({"op":"answer","text":"No Bible is shared with me.","citations":[]})";
    }
    json::Value citations = json::Value::array();
    auto const quoted = last.value("quoted_data", json::Value::array());
    if (!quoted.empty() && quoted[0].contains("id"))
        citations.push_back(quoted[0]["id"]);
    return json::to_compact(
        json::Value{{"op", "answer"},
                    {"text", "God gave his Son out of love for the world (John 3:16)."},
                    {"citations", citations}});
}

void chat(httplib::Request const& request, httplib::Response& response, bool anthropic) {
    auto body = json::parse(request.body);
    if (!body) {
        response.status = 400;
        return;
    }
    std::string conversation;
    for (auto const& message : (*body)["messages"])
        if (message.value("role", "") == "user")
            conversation = message.value("content", "");
    auto const reply = next_reply(conversation);
    json::Value answer = anthropic
                             ? json::Value{{"content", {{{"type", "text"}, {"text", reply}}}}}
                             : json::Value{{"choices", {{{"message", {{"content", reply}}}}}}};
    response.set_content(json::to_compact(answer), "application/json");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: assistant_company_stand_in <folder>\n");
        return 2;
    }
    std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);

    TestAuthority authority(folder);
    StandIn stand_in(authority);
    auto& server = stand_in.server();
    server.set_pre_routing_handler(
        [](httplib::Request const& request, httplib::Response& response) {
            if (key_of(request) != "sk-refused")
                return httplib::Server::HandlerResponse::Unhandled;
            response.status = 401;
            return httplib::Server::HandlerResponse::Handled;
        });
    server.Post("/v1/chat/completions",
                [](auto const& request, auto& response) { chat(request, response, false); });
    server.Post("/v1/messages",
                [](auto const& request, auto& response) { chat(request, response, true); });
    server.Get("/v1/models", [](httplib::Request const& request, httplib::Response& response) {
        bool const anthropic = request.has_header("x-api-key");
        char const* list =
            anthropic
                ? R"({"data":[{"id":"claude-sonnet-4-6","display_name":"Claude Sonnet 4.6"},)"
                  R"({"id":"claude-opus-4-6","display_name":"Claude Opus 4.6"}]})"
                : R"({"data":[{"id":"gpt-5.4-mini","created":20},{"id":"gpt-5.4","created":30},)"
                  R"({"id":"gpt-5.4-audio","created":40},{"id":"text-embedding-3","created":50}]})";
        response.set_content(list, "application/json");
    });
    stand_in.start();

    std::string const origin = stand_in.origin();
    std::ofstream(folder / "sources.json") << json::to_compact(
        json::Value{{"anthropic", origin},
                    {"openai", origin},
                    {"library", origin},
                    {"crosswire", origin},
                    {"ebible", origin},
                    {"sefaria", origin},
                    {"certificate_authority", authority.certificate_file().string()}});
    std::cout << "ready " << origin << std::endl;

    std::string line;
    while (std::getline(std::cin, line)) {
    }
    return 0;
}
