#include "engine/assistant/company_api.h"

#include <stdlib.h>

#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "engine/assistant/connection_program.h"
#include "engine/assistant/connections.h"
#include "tests/engine/assistant/company_stand_in.h"
#include "tests/engine/assistant/scratch_tree.h"

namespace tamsel::assistant {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using tamsel::testing::ScratchTree;

// Long and distinctive, so that searching an error text for it cannot match by chance.
constexpr char const* test_key = "sk-test-0123456789abcdef";

class CompanyApi : public ::testing::Test {
  protected:
    // Started once for the suite and held by a plain pointer, so it must be deleted in the
    // teardown below.
    static void SetUpTestSuite() { company = new CompanyStandIn(); }
    static void TearDownTestSuite() {
        delete company;
        company = nullptr;
    }

    // The payload is built for the same id as the request, so an id that is neither company still
    // gets a body and the refusal comes from company_chat itself.
    static Result<std::string> chat(std::string_view id, std::chrono::milliseconds limit = 10s) {
        return company_chat(company->hosts(), id, test_key,
                            company_payload(id, "model-1", "the conversation"), limit);
    }
    // The "answer: " prefix keeps a reply that happens to read like an error from passing as one,
    // and the other way round.
    static std::string text_of(Result<std::string> const& result) {
        return result ? "answer: " + *result : result.error().render();
    }

    static CompanyStandIn* company;
};
CompanyStandIn* CompanyApi::company = nullptr;

// Takes raw JSON, not text: the caller supplies the quotes, which lets a test put null or an array
// where the content string belongs.
std::string openai_reply(std::string const& content_json) {
    return R"({"choices":[{"message":{"content":)" + content_json + "}}]}";
}

TEST(CompanyPayload, IsTheCompactBodyOfEachCompany) {
    // Pins the prompt's length in bytes, so any edit to its wording has to be matched here.
    EXPECT_EQ(assistant_system_prompt.size(), 988u);
    EXPECT_TRUE(assistant_system_prompt.starts_with("You are Orvelle Tamsel's read-only study"));
    EXPECT_TRUE(assistant_system_prompt.ends_with("Pre-Canonical Scriptures."));
    EXPECT_EQ(assistant_system_prompt.find('\n'), std::string_view::npos);

    std::string prompt;
    // Appends the prompt as a quoted and escaped JSON string, so the expected bodies below add no
    // quotes round it.
    json::append_string(prompt, assistant_system_prompt);
    // Keys come out in alphabetical order, so the body can be compared as text. The quotes in the
    // question must arrive escaped.
    EXPECT_EQ(json::to_compact(company_payload("anthropic", "claude-x", "Q \"1\"")),
              R"({"max_tokens":1800,"messages":[{"content":"Q \"1\"","role":"user"}],)"
              R"("model":"claude-x","system":)" +
                  prompt + "}");
    std::string const openai =
        R"({"messages":[{"content":)" + prompt +
        R"(,"role":"system"},{"content":"Q","role":"user"}],"model":"gpt-5"})";
    EXPECT_EQ(json::to_compact(company_payload("openai", "gpt-5", "Q")), openai);
    // An unknown id gets the "openai" shape here; building a payload does not refuse it.
    EXPECT_EQ(json::to_compact(company_payload("other", "gpt-5", "Q")), openai);
}

TEST_F(CompanyApi, SendsTheRequestOfEachCompany) {
    company->answer(200, R"({"content":[{"type":"text","text":"hello"}]})");
    ASSERT_EQ(text_of(chat("anthropic")), "answer: hello");
    auto seen = company->seen();
    EXPECT_EQ(seen.method, "POST");
    EXPECT_EQ(seen.target, "/v1/messages");
    EXPECT_EQ(seen.headers["x-api-key"], test_key);
    EXPECT_EQ(seen.headers["anthropic-version"], "2023-06-01");
    EXPECT_EQ(seen.headers["Content-Type"], "application/json");
    // The key must travel in one header only, the one this company reads; the reverse is checked
    // for the other company below.
    EXPECT_EQ(seen.headers.count("Authorization"), 0u);
    EXPECT_EQ(seen.body,
              json::to_compact(company_payload("anthropic", "model-1", "the conversation")));

    company->answer(200, openai_reply(R"("hi")"));
    ASSERT_EQ(text_of(chat("openai")), "answer: hi");
    seen = company->seen();
    EXPECT_EQ(seen.target, "/v1/chat/completions");
    EXPECT_EQ(seen.headers["Authorization"], std::string("Bearer ") + test_key);
    EXPECT_EQ(seen.headers.count("x-api-key"), 0u);

    company->answer(200, R"({"data":[{"id":"claude-a"}]})");
    ASSERT_TRUE(company_models(company->hosts(), "anthropic", test_key));
    seen = company->seen();
    EXPECT_EQ(seen.method, "GET");
    // Only this company's list is asked for with a limit in the query; the other's target is the
    // bare path.
    EXPECT_EQ(seen.target, "/v1/models?limit=1000");
    // A GET carries no body, so it must not announce a content type.
    EXPECT_EQ(seen.headers.count("Content-Type"), 0u);
    company->answer(200, R"({"data":[{"id":"gpt-5"}]})");
    ASSERT_TRUE(company_models(company->hosts(), "openai", test_key));
    EXPECT_EQ(company->seen().target, "/v1/models");
}

TEST_F(CompanyApi, ReadsTheAnswerOrSaysWhatWasWrong) {
    struct Case {
        char const* company;
        int status;
        std::string body;
        // An ending of ": " means the wanted text is only a beginning, because the parser's own
        // detail follows it.
        std::string wanted;
    };
    // In the first case a part counts when its "text" is a string, whatever its type: the tool
    // part has none, "loose" is no object and 5 is no string, which leaves "one\ntwo". An empty
    // list is an empty answer, but a missing or wrongly typed one is no answer. An answer of white
    // space alone, the wide space U+3000 included, is empty, yet other answers keep their outer
    // spaces. Status 201 is read like 200, and a failing status wins over a readable body.
    Case const cases[] = {
        {"anthropic", 200,
         R"({"content":[{"type":"text","text":"one"},{"type":"tool_use","id":"x"},)"
         R"({"text":"two"},"loose",{"text":5}]})",
         "answer: one\ntwo"},
        {"anthropic", 200, R"({"content":[]})", company_empty_answer_text},
        {"anthropic", 200, R"({"id":"msg"})", company_no_answer_text},
        {"anthropic", 200, R"({"content":"text"})", company_no_answer_text},
        {"anthropic", 200, R"([])", company_no_answer_text},
        {"openai", 200, openai_reply("null"), company_no_text_text},
        {"openai", 200, openai_reply("[\"a\"]"), company_no_text_text},
        {"openai", 200, R"({"choices":[]})", company_no_text_text},
        {"openai", 200, R"({"choices":{}})", company_no_text_text},
        {"openai", 200, openai_reply(R"(" \n\t\u3000 ")"), company_empty_answer_text},
        {"openai", 200, openai_reply(R"("  kept as sent \n")"), "answer:   kept as sent \n"},
        {"openai", 201, openai_reply(R"("created")"), "answer: created"},
        {"openai", 200, "", std::string(company_unreadable_text) + ": "},
        {"openai", 200, "{\"choices\":", std::string(company_unreadable_text) + ": "},
        {"anthropic", 401, R"({"error":"bad key"})", "Company returned status 401"},
        {"openai", 403, "", "Company returned status 403"},
        {"openai", 429, "{}", "Company returned status 429"},
        {"openai", 500, openai_reply(R"("ignored")"), "Company returned status 500"},
        {"ollama", 200, openai_reply(R"("never asked")"), unknown_company_text},
    };
    for (auto const& one : cases) {
        SCOPED_TRACE(std::string(one.company) + " " + std::to_string(one.status) + " " +
                     one.body.substr(0, 80));
        company->answer(one.status, one.body);
        auto const text = text_of(chat(one.company));
        if (one.wanted.ends_with(": "))
            EXPECT_TRUE(text.starts_with(one.wanted)) << text;
        else
            EXPECT_EQ(text, one.wanted);
    }
}

TEST_F(CompanyApi, TakesRepliesUpToTheLimitOnly) {
    // JSON allows spaces before the value, so padding at the front gives a body of exactly `size`
    // bytes that still parses.
    auto padded = [](std::size_t size) {
        std::string body = openai_reply(R"("fits")");
        body.insert(0, size - body.size(), ' ');
        return body;
    };
    company->answer(200, padded(max_chat_reply_bytes));
    EXPECT_EQ(text_of(chat("openai")), "answer: fits");
    // One byte over the limit is refused although the JSON is valid; the limit itself is still
    // accepted.
    company->answer(200, padded(max_chat_reply_bytes + 1));
    EXPECT_EQ(text_of(chat("openai")), reply_too_large_text);

    std::string const list = R"({"data":[{"id":"gpt-5"}]})";
    // The model list has a limit of its own, tested at the same two sizes.
    company->answer(200, std::string(max_model_list_bytes - list.size(), ' ') + list);
    EXPECT_TRUE(company_models(company->hosts(), "openai", test_key));
    company->answer(200, std::string(max_model_list_bytes + 1 - list.size(), ' ') + list);
    auto listed = company_models(company->hosts(), "openai", test_key);
    ASSERT_FALSE(listed);
    EXPECT_EQ(listed.error().render(), reply_too_large_text);
}

TEST_F(CompanyApi, JudgesTheStatusBeforeReadingTheBody) {
    // A body that would take far longer than the limit: only the status is looked at.
    company->answer([](httplib::Request const&, httplib::Response& response) {
        response.status = 503;
        // Ten bytes every 50 ms would take 50,000 seconds for the 10,000,000 announced, so a
        // client that reads the body first runs into its 3 s limit.
        response.set_content_provider(10'000'000, "application/json",
                                      [](std::size_t, std::size_t, httplib::DataSink& sink) {
                                          std::this_thread::sleep_for(50ms);
                                          return sink.write("          ", 10);
                                      });
    });
    auto const start = std::chrono::steady_clock::now();
    EXPECT_EQ(text_of(chat("openai", 3s)), "Company returned status 503");
    // Must stay below the 3 s limit given to chat(), or running out of time would look the same as
    // answering early.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
}

TEST_F(CompanyApi, ARedirectIsAReplyWithItsStatus) {
    auto const origin = company->origin();
    // The target is this same server and path, so a client that followed it would send the
    // conversation and key again and only meet another 307.
    company->answer([origin](httplib::Request const& request, httplib::Response& response) {
        response.status = 307;
        response.set_header("Location", origin + request.path);
    });
    EXPECT_EQ(text_of(chat("anthropic")), "Company returned status 307");
}

TEST_F(CompanyApi, TheTimeLimitCoversWaitingAndReading) {
    // No reply before the limit: as if the company could not be reached.
    company->answer([](httplib::Request const&, httplib::Response& response) {
        // Four times the 200 ms limit, so no part of the reply arrives in time.
        std::this_thread::sleep_for(800ms);
        response.set_content(openai_reply(R"("late")"), "application/json");
    });
    EXPECT_EQ(text_of(chat("openai", 200ms)), company_unreachable_text);

    // A reply that begins in time but whose body is slower than the limit: the client's own
    // error text.
    company->answer([](httplib::Request const&, httplib::Response& response) {
        response.set_content_provider(1000, "application/json",
                                      [](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                          // The first byte goes out at once, so the reply has
                                          // begun before the limit. The other 999 take about 100
                                          // s, which makes the 400 ms run out while the body is
                                          // being read.
                                          if (offset > 0)
                                              std::this_thread::sleep_for(100ms);
                                          return sink.write(" ", 1);
                                      });
    });
    auto const text = text_of(chat("openai", 400ms));
    // The exact wording belongs to the HTTP client, so the checks only rule out the other
    // outcomes: unreachable, answered, or no text at all.
    EXPECT_NE(text, company_unreachable_text);
    EXPECT_FALSE(text.starts_with("answer"));
    EXPECT_FALSE(text.empty());
}

TEST_F(CompanyApi, UsesNoProxyAndTrustsOnlyWhatItShould) {
    company->answer(200, openai_reply(R"("direct")"));
    for (auto const* variable : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        ::setenv(variable, "http://127.0.0.1:9", 1);
    // Kept in a variable so that the proxy settings are removed before anything is checked. They
    // point at a local port where no proxy is expected, so a client that used them would not get
    // the answer.
    auto const direct = text_of(chat("openai"));
    for (auto const* variable : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        ::unsetenv(variable);
    EXPECT_EQ(direct, "answer: direct");

    // A certificate nobody vouches for, and no server at all.
    auto untrusted = company->hosts();
    untrusted.certificate_authority.reset();
    auto closed = company->hosts();
    closed.openai = "https://127.0.0.1:1";
    // Both failures give the same text, for the chat and for the model list alike.
    for (auto const& hosts : {untrusted, closed}) {
        auto reply = company_chat(hosts, "openai", test_key, company_payload("openai", "m", "q"));
        ASSERT_FALSE(reply);
        EXPECT_EQ(reply.error().render(), company_unreachable_text);
        auto models = company_models(hosts, "openai", test_key);
        ASSERT_FALSE(models);
        EXPECT_EQ(models.error().render(), company_unreachable_text);
    }
}

TEST_F(CompanyApi, NoErrorTextHoldsTheKey) {
    // A company that echoes the key back in a reply that cannot be read.
    company->answer([](httplib::Request const& request, httplib::Response& response) {
        // The header holds "Bearer " and the key, so a parser message that quoted its input would
        // carry the key into the error text.
        response.set_content("not json " + request.get_header_value("Authorization"), "text/plain");
    });
    auto reply = chat("openai");
    ASSERT_FALSE(reply);
    EXPECT_TRUE(reply.error().render().starts_with(company_unreadable_text));
    EXPECT_EQ(reply.error().render().find(test_key), std::string::npos) << reply.error().render();
}

TEST_F(CompanyApi, ListsTheChatModels) {
    struct Case {
        char const* name;
        char const* company;
        int status;
        std::string body;
        std::string wanted;  // "id=name" entries, or the error
    };
    // Made of allowed characters only, so it can be dropped for nothing but its length.
    std::string const long_id(121, 'a');
    // In the first case the two models created at 7 come first, then the two at 5, each pair in
    // reply order. A missing, fractional or too large "created" counts as 0, which puts gpt-old,
    // gpt-float and gpt-big ahead of gpt-neg at -1. Ids are matched in lower case, and audio,
    // image and codex variants are left out. In the second case "created" is ignored: claude-b at
    // 1 stays before claude-c at 9. A blank display name falls back to the id, while " Spaced "
    // keeps its spaces.
    Case const cases[] = {
        {"openai: chat families only, newest first, ties in reply order", "openai", 200,
         R"({"data":[{"id":"gpt-4o","created":5},{"id":"gpt-4o-audio-preview","created":9},)"
         R"({"id":"o3","created":7},{"id":"ox","created":8},{"id":"GPT-5","created":9},)"
         R"({"id":"o","created":9},{"id":"chatgpt-4o-latest","created":5},)"
         R"({"id":"gpt-image-1"},{"id":"text-embedding-3"},{"id":"gpt-5-codex"},)"
         R"({"id":"gpt-old"},{"id":"gpt-neg","created":-1},{"id":"gpt-float","created":6.5},)"
         R"({"id":"gpt-big","created":18446744073709551615},{"id":"gpt-5","created":7}]})",
         "o3=o3 gpt-5=gpt-5 gpt-4o=gpt-4o chatgpt-4o-latest=chatgpt-4o-latest gpt-old=gpt-old "
         "gpt-float=gpt-float gpt-big=gpt-big gpt-neg=gpt-neg"},
        {"anthropic: every valid id in reply order, display names", "anthropic", 200,
         R"({"data":[{"id":"claude-b","created":1,"display_name":"Claude B"},)"
         R"({"id":"claude a"},{"id":")" +
             long_id +
             R"("},{"id":"claude-c","created":9,"display_name":"  "},{"id":7},"x",)"
             R"({"id":"claude-d","display_name":" Spaced "}]})",
         "claude-b=Claude B claude-c=claude-c claude-d= Spaced "},
        {"no data", "openai", 200, R"({"models":[]})", company_no_models_text},
        {"nothing usable", "openai", 200, R"({"data":[{"id":"whisper-1"}]})",
         company_no_models_text},
        {"not an object", "anthropic", 200, R"([{"id":"claude-a"}])", company_no_models_text},
        {"refused key", "anthropic", 401, "{}", company_refused_key_text},
        {"forbidden", "openai", 403, "{}", company_refused_key_text},
        {"other status", "openai", 404, "{}", "Company returned status 404"},
        {"unreadable", "openai", 200, "<html>", std::string(company_unreadable_text) + ": "},
        {"unknown company", "mistral", 200, R"({"data":[{"id":"m"}]})", unknown_company_text},
    };
    for (auto const& one : cases) {
        SCOPED_TRACE(one.name);
        company->answer(one.status, one.body);
        auto listed = company_models(company->hosts(), one.company, test_key);
        std::string text;
        if (listed) {
            // Joining the entries into one line checks their number, order and names in a single
            // comparison.
            for (auto const& entry : *listed)
                text += (text.empty() ? "" : " ") + entry.id + "=" + entry.name;
        } else {
            text = listed.error().render();
        }
        if (one.wanted.ends_with(": "))
            EXPECT_TRUE(text.starts_with(one.wanted)) << text;
        else
            EXPECT_EQ(text, one.wanted);
    }
    EXPECT_EQ(json::to_compact(ModelEntry{.id = "z", .name = "a"}.to_value()),
              R"({"id":"z","name":"a"})");
}

TEST(CompanyHosts, TestFilesNameOnlyLoopbackStandIns) {
    ScratchTree scratch;
    // Each call overwrites the same file, so a result must be read before the next call.
    auto file = [&](std::string const& anthropic, std::string const& openai) {
        return scratch.write("sources.json", R"({"library":"https://127.0.0.1:1","anthropic":")" +
                                                 anthropic + R"(","openai":")" + openai +
                                                 R"(","certificate_authority":"/ca.pem"})");
    };
    auto read = CompanyHosts::read_test_file(file("https://127.0.0.1:8443", "https://127.0.0.1"));
    ASSERT_TRUE(read) << read.error().render();
    EXPECT_EQ(read->anthropic, "https://127.0.0.1:8443");
    EXPECT_EQ(read->openai, "https://127.0.0.1");
    EXPECT_EQ(read->certificate_authority, fs::path("/ca.pem"));

    // Only https to the loopback number is accepted, with an optional port and nothing after it.
    // The third address merely begins with that number and is really another host; the fifth has a
    // port above 65535.
    for (auto const* address :
         {"https://api.openai.com", "http://127.0.0.1:80", "https://127.0.0.1.example.com",
          "https://127.0.0.1:443/v1", "https://127.0.0.1:99999999", "https://localhost"}) {
        SCOPED_TRACE(address);
        // The bad address is tried in each place with a good one in the other, so neither
        // company's entry can go unchecked.
        EXPECT_FALSE(CompanyHosts::read_test_file(file("https://127.0.0.1", address)));
        EXPECT_FALSE(CompanyHosts::read_test_file(file(address, "https://127.0.0.1")));
    }
    // A sources file made for the book sources alone names no company.
    auto books_only = scratch.write("books.json", R"({"library":"https://127.0.0.1:1",)"
                                                  R"("certificate_authority":"/ca.pem"})");
    EXPECT_FALSE(CompanyHosts::read_test_file(books_only));

    ::setenv("TAMSEL_TEST_SOURCES", books_only.c_str(), 1);
    // Read while the variable is set and judged after it is removed, so a failed check cannot
    // leave it behind for later tests.
    auto from_environment = CompanyHosts::from_environment();
    ::unsetenv("TAMSEL_TEST_SOURCES");
    ASSERT_FALSE(from_environment);
    // A file that was named but cannot be used is an error, not a reason to fall back to the real
    // hosts; those apply only when the variable is not set, as the last check shows.
    EXPECT_TRUE(from_environment.error().render().starts_with(
        "TAMSEL_TEST_SOURCES names an unusable file: "));
    EXPECT_EQ(CompanyHosts::from_environment()->openai, "https://api.openai.com");
}

}  // namespace
}  // namespace tamsel::assistant
