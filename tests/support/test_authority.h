// A certificate authority made for one test run: a fresh key and self-signed certificate, its
// PEM file for clients to trust, and server certificates it signs for loopback test servers.
#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace ferncrest::testing {

struct X509Free {
    void operator()(X509* certificate) const { X509_free(certificate); }
};
struct EvpKeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using X509Ptr = std::unique_ptr<X509, X509Free>;
using EvpKeyPtr = std::unique_ptr<EVP_PKEY, EvpKeyFree>;

// A server's certificate and private key.
struct ServerIdentity {
    X509Ptr certificate;
    EvpKeyPtr key;
};

class TestAuthority {
  public:
    TestAuthority();
    TestAuthority(const TestAuthority&) = delete;
    TestAuthority& operator=(const TestAuthority&) = delete;

    // The authority's certificate as a PEM file, for a client to trust.
    const std::filesystem::path& ca_file() const { return ca_file_; }

    // A server certificate valid for the DNS `names` and the IP `addresses` (texts).
    ServerIdentity issue(const std::vector<std::string>& names,
                         const std::vector<std::string>& addresses) const;

  private:
    TempDir dir_;
    std::filesystem::path ca_file_;
    EvpKeyPtr key_;
    X509Ptr certificate_;
};

}  // namespace ferncrest::testing
