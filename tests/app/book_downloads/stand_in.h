#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include <httplib.h>

namespace tamsel::testing {

// A certificate authority made for one test run, and a server certificate it signed for
// 127.0.0.1. The authority's certificate is written to a PEM file for the client to trust.
class TestAuthority {
  public:
    explicit TestAuthority(std::filesystem::path const& folder);
    TestAuthority(TestAuthority const&) = delete;
    TestAuthority& operator=(TestAuthority const&) = delete;
    ~TestAuthority();

    std::filesystem::path const& certificate_file() const { return m_certificate_file; }
    X509* server_certificate() const { return m_server_certificate; }
    EVP_PKEY* server_key() const { return m_server_key; }

  private:
    EVP_PKEY* m_authority_key = nullptr;
    X509* m_authority_certificate = nullptr;
    EVP_PKEY* m_server_key = nullptr;
    X509* m_server_certificate = nullptr;
    std::filesystem::path m_certificate_file;
};

// An HTTPS server on 127.0.0.1 and a port of the system's choosing, serving from its own
// thread until it is destroyed. Routes are added to `server()` before `start()`.
class StandIn {
  public:
    explicit StandIn(TestAuthority const& authority);
    StandIn(StandIn const&) = delete;
    StandIn& operator=(StandIn const&) = delete;
    ~StandIn();

    httplib::SSLServer& server() { return m_server; }
    void start();
    int port() const { return m_port; }
    // "https://127.0.0.1:<port>"
    std::string origin() const;

  private:
    httplib::SSLServer m_server;
    int m_port = 0;
    std::thread m_thread;
};

// Writes a sources file that points all four book sources at `origin` and trusts the
// authority; returns its path.
std::filesystem::path write_sources_file(std::filesystem::path const& folder,
                                         std::string const& origin,
                                         std::filesystem::path const& certificate_file);

}  // namespace tamsel::testing
