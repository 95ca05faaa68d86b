#include "tests/app/book_downloads/stand_in.h"

#include <chrono>
#include <fstream>
#include <stdexcept>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

namespace tamsel::testing {

namespace {

void require(bool done, char const* what) {
    if (!done)
        throw std::runtime_error(std::string("test authority: ") + what);
}

EVP_PKEY* new_key() {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    require(key != nullptr, "EVP_EC_gen");
    return key;
}

// The context names both certificates because some values are computed from them: "hash" is taken
// from the public key of `certificate`, so the key must be set before this is called.
// `X509_add_ext` appends a copy at position -1, which is why the extension is freed here.
void add_extension(X509* certificate, X509* issuer, int nid, char const* value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    require(extension != nullptr, "X509V3_EXT_conf_nid");
    X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
}

// Returns an unsigned certificate without an issuer; the caller sets the issuer, adds extensions
// and signs. The version field counts from zero, so 2 means X.509 v3, the version that allows
// extensions. It is valid from an hour ago, which tolerates small clock differences, until a day
// ahead.
X509* new_certificate(EVP_PKEY* key, char const* common_name, long serial) {
    X509* certificate = X509_new();
    require(certificate != nullptr, "X509_new");
    X509_set_version(certificate, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), serial);
    X509_gmtime_adj(X509_getm_notBefore(certificate), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate), 86400);
    X509_set_pubkey(certificate, key);
    // This pointer belongs to the certificate: the entry is added in place, and the name must not
    // be freed.
    X509_NAME* name = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<unsigned char const*>(common_name), -1, -1, 0);
    return certificate;
}

}  // namespace

TestAuthority::TestAuthority(std::filesystem::path const& folder) {
    m_authority_key = new_key();
    m_authority_certificate = new_certificate(m_authority_key, "Book test authority", 1);
    X509_set_issuer_name(m_authority_certificate, X509_get_subject_name(m_authority_certificate));
    add_extension(m_authority_certificate, m_authority_certificate, NID_basic_constraints,
                  "critical,CA:TRUE");
    add_extension(m_authority_certificate, m_authority_certificate, NID_key_usage,
                  "critical,keyCertSign,cRLSign");
    add_extension(m_authority_certificate, m_authority_certificate, NID_subject_key_identifier,
                  "hash");
    // Signing comes last because the signature covers the fields and extensions set above.
    // `X509_sign` returns the signature's size, so zero means failure.
    require(X509_sign(m_authority_certificate, m_authority_key, EVP_sha256()) > 0, "sign CA");

    m_server_key = new_key();
    m_server_certificate = new_certificate(m_server_key, "127.0.0.1", 2);
    X509_set_issuer_name(m_server_certificate, X509_get_subject_name(m_authority_certificate));
    // The client connects by address, so the address has to be an IP entry here; a common name
    // alone does not match it.
    add_extension(m_server_certificate, m_authority_certificate, NID_subject_alt_name,
                  "IP:127.0.0.1");
    add_extension(m_server_certificate, m_authority_certificate, NID_ext_key_usage, "serverAuth");
    require(X509_sign(m_server_certificate, m_authority_key, EVP_sha256()) > 0, "sign server");

    m_certificate_file = folder / "test-authority.pem";
    FILE* file = std::fopen(m_certificate_file.c_str(), "w");
    require(file != nullptr, "open the certificate file");
    PEM_write_X509(file, m_authority_certificate);
    std::fclose(file);
}

TestAuthority::~TestAuthority() {
    X509_free(m_server_certificate);
    EVP_PKEY_free(m_server_key);
    X509_free(m_authority_certificate);
    EVP_PKEY_free(m_authority_key);
}

StandIn::StandIn(TestAuthority const& authority)
    : m_server(authority.server_certificate(), authority.server_key()) {}

void StandIn::start() {
    // Binding happens on the calling thread, so the port is known, and a failure is thrown, before
    // the server thread exists.
    m_port = m_server.bind_to_any_port("127.0.0.1");
    require(m_port > 0, "bind the stand-in");
    m_thread = std::thread([this] { m_server.listen_after_bind(); });
    // The server stops only once it runs: a stand-in destroyed before its thread got there
    // would otherwise wait in accept for ever.
    while (!m_server.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

StandIn::~StandIn() {
    // `stop()` has to come before the join, since the thread ends only when `listen_after_bind`
    // returns. The thread is not joinable if `start()` was never called.
    m_server.stop();
    if (m_thread.joinable())
        m_thread.join();
}

std::string StandIn::origin() const {
    return "https://127.0.0.1:" + std::to_string(m_port);
}

std::filesystem::path write_sources_file(std::filesystem::path const& folder,
                                         std::string const& origin,
                                         std::filesystem::path const& certificate_file) {
    auto file = folder / "sources.json";
    // The stream closes when the function returns, so the caller gets the path of a complete file.
    // Both values go in without JSON escaping and must hold no quotes or backslashes.
    std::ofstream out(file);
    out << "{\"library\":\"" << origin << "\",\"crosswire\":\"" << origin << "\",\"ebible\":\""
        << origin << "\",\"sefaria\":\"" << origin << "\",\"certificate_authority\":\""
        << certificate_file.string() << "\"}";
    return file;
}

}  // namespace tamsel::testing
