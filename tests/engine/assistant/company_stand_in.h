#pragma once

// One HTTPS stand-in for both companies on loopback, for the tests of the company APIs and of
// the question loop.

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include <gtest/gtest.h>

#include "base/json.h"
#include "engine/assistant/company_hosts.h"
#include "tests/app/book_downloads/stand_in.h"

namespace tamsel::assistant {

namespace fs = std::filesystem;

// What the stand-in company saw of the last request.
struct Seen {
    std::string method;
    std::string target;  // path and query
    std::map<std::string, std::string> headers;
    std::string body;
};

// One HTTPS stand-in for both companies on loopback, with a certificate authority of its own
// that the client trusts through the test sources file.
class CompanyStandIn {
  public:
    using Answer = std::function<void(httplib::Request const&, httplib::Response&)>;

    CompanyStandIn() : m_authority(m_folder.path), m_stand_in(m_authority) {
        auto handle = [this](httplib::Request const& request, httplib::Response& response) {
            Answer answer;
            {
                std::lock_guard lock(m_mutex);
                m_seen.method = request.method;
                m_seen.target = request.target;
                m_seen.headers.clear();
                for (auto const& [name, value] : request.headers)
                    m_seen.headers[name] = value;
                m_seen.body = request.body;
                answer = m_answer;
            }
            answer(request, response);
        };
        for (auto const* path : {"/v1/messages", "/v1/chat/completions"})
            m_stand_in.server().Post(path, handle);
        m_stand_in.server().Get("/v1/models", handle);
        m_stand_in.start();
    }

    // The hosts as the program reads them, from a test sources file, which only takes
    // loopback addresses: no key of a test can go anywhere else.
    CompanyHosts hosts() const {
        auto const file = m_folder.path / "sources.json";
        std::ofstream(file) << json::to_compact(
            json::Value{{"anthropic", m_stand_in.origin()},
                        {"openai", m_stand_in.origin()},
                        {"certificate_authority", m_authority.certificate_file().string()}});
        auto hosts = CompanyHosts::read_test_file(file);
        EXPECT_TRUE(hosts) << hosts.error().render();
        return hosts.value_or(CompanyHosts{});
    }
    fs::path sources_file() const {
        hosts();
        return m_folder.path / "sources.json";
    }
    void answer(Answer answer) {
        std::lock_guard lock(m_mutex);
        m_answer = std::move(answer);
    }
    void answer(int status, std::string body) {
        answer([status, body](httplib::Request const&, httplib::Response& response) {
            response.status = status;
            response.set_content(body, "application/json");
        });
    }
    Seen seen() {
        std::lock_guard lock(m_mutex);
        return m_seen;
    }
    std::string origin() const { return m_stand_in.origin(); }

  private:
    // The authority's files, for the whole suite.
    struct Folder {
        fs::path path;
        Folder() {
            std::string name = (fs::temp_directory_path() / "tamsel-company-XXXXXX").string();
            path = ::mkdtemp(name.data());
        }
        ~Folder() {
            std::error_code ignored;
            fs::remove_all(path, ignored);
        }
    };
    Folder m_folder;
    tamsel::testing::TestAuthority m_authority;
    tamsel::testing::StandIn m_stand_in;
    std::mutex m_mutex;
    Answer m_answer;
    Seen m_seen;
};

}  // namespace tamsel::assistant
