/*
 * Makes X.509 certificates and keys in memory and hands them out as PEM text. Constructing the
 * authority creates a key and a root that it signs itself; each Issue call creates another key and
 * a leaf signed with the root's key. Both go through Fill, the issuer name, the extensions and
 * then Sign, which must come last because the signature covers all the rest. A failed key
 * generation, extension or signature throws std::runtime_error.
 */
#pragma once
// A throw-away certificate authority for TLS tests, made in memory with OpenSSL: EC P-256 keys,
// SHA-256 signatures, valid from an hour ago for a day. Issue gives a server certificate for
// "localhost" and 127.0.0.1 (or the names given).
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace engine::testing {

// certPem holds the issued certificate alone, without the root; keyPem is its private key,
// unencrypted.
struct TestCertificate {
  std::string certPem;
  std::string keyPem;
};

class TestCertificateAuthority {
 public:
  explicit TestCertificateAuthority(const std::string& commonName = "Orvan Test CA")
      : key_(NewKey()), cert_(X509_new(), X509_free) {
    Fill(cert_.get(), commonName, key_.get());
    X509_set_issuer_name(cert_.get(), X509_get_subject_name(cert_.get()));
    AddExtension(cert_.get(), cert_.get(), NID_basic_constraints, "critical,CA:TRUE");
    AddExtension(cert_.get(), cert_.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
    // Hashes the public key that Fill has set; Issue's authority key identifier is copied from
    // this extension.
    AddExtension(cert_.get(), cert_.get(), NID_subject_key_identifier, "hash");
    Sign(cert_.get(), key_.get());
  }

  std::string CertPem() const { return CertToPem(cert_.get()); }

  // subjectAltName in OpenSSL's form, e.g. "DNS:localhost,IP:127.0.0.1".
  TestCertificate Issue(const std::string& altNames = "DNS:localhost,IP:127.0.0.1") const {
    auto key = NewKey();
    std::unique_ptr<X509, decltype(&X509_free)> cert(X509_new(), X509_free);
    Fill(cert.get(), "orvan test server", key.get());
    X509_set_issuer_name(cert.get(), X509_get_subject_name(cert_.get()));
    AddExtension(cert_.get(), cert.get(), NID_basic_constraints, "critical,CA:FALSE");
    AddExtension(cert_.get(), cert.get(), NID_key_usage, "critical,digitalSignature");
    AddExtension(cert_.get(), cert.get(), NID_ext_key_usage, "serverAuth");
    // Host checks go by these names rather than the common name above; text OpenSSL cannot parse
    // makes AddExtension throw.
    AddExtension(cert_.get(), cert.get(), NID_subject_alt_name, altNames.c_str());
    AddExtension(cert_.get(), cert.get(), NID_authority_key_identifier, "keyid");
    Sign(cert.get(), key_.get());
    TestCertificate out;
    out.certPem = CertToPem(cert.get());
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
    PEM_write_bio_PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    out.keyPem = BioText(bio.get());
    return out;
  }

 private:
  using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

  static Key NewKey() {
    Key key(EVP_EC_gen("P-256"), EVP_PKEY_free);
    if (!key) throw std::runtime_error("EC key generation failed");
    return key;
  }

  static void Fill(X509* cert, const std::string& cn, EVP_PKEY* key) {
    // Versions count from zero, so 2 means X.509 v3, the version that allows extensions.
    X509_set_version(cert, 2);
    unsigned char serial[8];
    RAND_bytes(serial, sizeof serial);
    // Keeps the serial below 2^63: its DER integer then needs no leading zero byte to stay
    // positive.
    serial[0] &= 0x7F;
    BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert));
    BN_free(bn);
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(cn.c_str()), -1, -1, 0);
    X509_set_pubkey(cert, key);
  }

  // OpenSSL works out "hash" and "keyid" from the certificates in the context, which is why both
  // are passed; the root passes itself twice.
  static void AddExtension(X509* issuer, X509* cert, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext) throw std::runtime_error(std::string("bad certificate extension ") + value);
    // Adds a copy at the end of the list, so ext still has to be freed here.
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
  }

  static void Sign(X509* cert, EVP_PKEY* key) {
    if (X509_sign(cert, key, EVP_sha256()) <= 0) throw std::runtime_error("certificate signing failed");
  }

  static std::string BioText(BIO* bio) {
    char* data = nullptr;
    // data points into the BIO's own buffer, with no terminating zero, so the text is copied by
    // length while the BIO lives.
    long n = BIO_get_mem_data(bio, &data);
    return std::string(data, static_cast<size_t>(n));
  }

  static std::string CertToPem(X509* cert) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
    PEM_write_bio_X509(bio.get(), cert);
    return BioText(bio.get());
  }

  Key key_;
  std::unique_ptr<X509, decltype(&X509_free)> cert_;
};

}  // namespace engine::testing
