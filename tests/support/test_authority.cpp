/*
 * Builds X.509 material with OpenSSL: the constructor makes a P-256 key, a certificate signed with
 * that key, and its PEM file, and issue() later signs server certificates with the same key. Both
 * paths take the common fields from make_certificate, then set the issuer, add extensions and sign
 * last, because a signature covers the content present when it is made. A failed result passed to
 * check ends the work with an exception.
 */
#include "tests/support/test_authority.h"

#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <fstream>
#include <stdexcept>

namespace ferncrest::testing {
namespace {

void check(bool ok, const char* what) {
    if (!ok) {
        throw std::runtime_error(std::string("test authority: ") + what);
    }
}

EvpKeyPtr make_key() {
    EvpKeyPtr key(EVP_EC_gen("P-256"));
    check(key != nullptr, "key generation");
    return key;
}

// `value` is OpenSSL's extension text, such as "critical,CA:TRUE". The context carries both
// certificates because "hash" is computed from the subject's key and "keyid" is taken from the
// issuer.
void add_extension(X509* certificate, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
    check(extension != nullptr, "certificate extension");
    // Position -1 appends. X509_add_ext stores a copy, so the extension made here is still freed
    // below.
    check(X509_add_ext(certificate, extension, -1) == 1, "adding an extension");
    X509_EXTENSION_free(extension);
}

// A certificate for `key`, named `common_name`, valid from an hour ago for two days.
X509Ptr make_certificate(EVP_PKEY* key, const std::string& common_name) {
    // Shared by all authorities in the process, and atomic so that threads making certificates at
    // once draw different serials.
    static std::atomic<long> serial{1};
    X509Ptr certificate(X509_new());
    check(certificate != nullptr, "certificate allocation");
    X509* c = certificate.get();
    // The version field counts from zero: 2 means X.509 v3, the version that allows extensions.
    check(X509_set_version(c, 2) == 1, "version");
    check(ASN1_INTEGER_set(X509_get_serialNumber(c), serial++) == 1, "serial");
    check(X509_gmtime_adj(X509_getm_notBefore(c), -3600) != nullptr, "validity");
    check(X509_gmtime_adj(X509_getm_notAfter(c), 2L * 86400) != nullptr, "validity");
    check(X509_set_pubkey(c, key) == 1, "public key");
    X509_NAME* name = X509_get_subject_name(c);
    check(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                     reinterpret_cast<const unsigned char*>(common_name.c_str()),
                                     -1, -1, 0) == 1,
          "subject");
    return certificate;
}

}  // namespace

TestAuthority::TestAuthority() : ca_file_(dir_.path() / "test-ca.pem"), key_(make_key()) {
    certificate_ = make_certificate(key_.get(), "FernCrest Test Authority");
    X509* c = certificate_.get();
    check(X509_set_issuer_name(c, X509_get_subject_name(c)) == 1, "issuer");
    add_extension(c, c, NID_basic_constraints, "critical,CA:TRUE");
    add_extension(c, c, NID_key_usage, "critical,keyCertSign,cRLSign");
    // Needed before issue() runs: its "keyid" extension copies this identifier from the
    // authority's certificate.
    add_extension(c, c, NID_subject_key_identifier, "hash");
    check(X509_sign(c, key_.get(), EVP_sha256()) > 0, "signing the authority");

    BIO* pem = BIO_new(BIO_s_mem());
    check(pem != nullptr && PEM_write_bio_X509(pem, c) == 1, "PEM output");
    char* data = nullptr;
    // `data` points into the BIO's own memory, so the file is written before BIO_free.
    const long length = BIO_get_mem_data(pem, &data);
    std::ofstream(ca_file_, std::ios::binary).write(data, length);
    BIO_free(pem);
}

ServerIdentity TestAuthority::issue(const std::vector<std::string>& names,
                                    const std::vector<std::string>& addresses) const {
    ServerIdentity identity{nullptr, make_key()};
    identity.certificate =
        make_certificate(identity.key.get(), names.empty() ? "test server" : names.front());
    X509* c = identity.certificate.get();
    check(X509_set_issuer_name(c, X509_get_subject_name(certificate_.get())) == 1, "issuer");
    std::string alt_names;
    for (const std::string& name : names) {
        alt_names += (alt_names.empty() ? "DNS:" : ",DNS:") + name;
    }
    for (const std::string& address : addresses) {
        alt_names += (alt_names.empty() ? "IP:" : ",IP:") + address;
    }
    add_extension(c, certificate_.get(), NID_basic_constraints, "critical,CA:FALSE");
    add_extension(c, certificate_.get(), NID_ext_key_usage, "serverAuth");
    add_extension(c, certificate_.get(), NID_authority_key_identifier, "keyid");
    if (!alt_names.empty()) {
        add_extension(c, certificate_.get(), NID_subject_alt_name, alt_names);
    }
    // Signed with the authority's key, not the server's new one, so ca_file() verifies it.
    check(X509_sign(c, key_.get(), EVP_sha256()) > 0, "signing a server certificate");
    return identity;
}

}  // namespace ferncrest::testing
