// Certificates made by a test with OpenSSL, nothing committed: a certificate authority of the test's own and
// server certificates it signs, with the names and dates the test needs (a wrong host name, an expiry in the
// past). Made independently of the sandbox server's own certificate code, so a fault there shows.
#pragma once

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace test_certificates {

// A self-signed certificate authority whose key and certificate live as long as the object;
// issue() signs server certificates with that key.
class Authority {
  public:
    explicit Authority(const std::string& name = "Test authority")
        : key_(EVP_EC_gen("P-256"), EVP_PKEY_free) {
        // Self-signed: make gets no issuer, so the certificate names itself as issuer and is
        // signed with its own key; it is valid from an hour ago (-3600 s) for 30 days (2,592,000
        // s) and marked as a CA allowed to sign certificates.
        certificate_ = make(key_.get(), name, nullptr, -3600, 30L * 86400,
                            {{NID_basic_constraints, "critical,CA:TRUE"},
                             {NID_key_usage, "critical,keyCertSign,cRLSign"},
                             {NID_subject_key_identifier, "hash"}});
    }

    // Writes the authority's certificate as PEM.
    void writeCertificate(const std::string& path) const {
        write(path, [&](FILE* f) { return PEM_write_X509(f, certificate_.get()) == 1; });
    }

    // Paths of the two files issue() wrote; the files stay on disk after the Authority is gone.
    struct Issued {
        std::string certificatePath;
        std::string keyPath;
    };

    // A server certificate for `names` (host names or IP addresses), valid from `notBefore` to `notAfter`
    // seconds from now, written with its key into `folder` as "<stem>.pem" and "<stem>-key.pem".
    Issued issue(const std::string& folder, const std::string& stem, const std::vector<std::string>& names,
                 long notBefore = -3600, long notAfter = 86400) const {
        // Each issued certificate gets a fresh P-256 key, written beside it and not kept by the
        // Authority.
        std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_EC_gen("P-256"), EVP_PKEY_free);
        std::string alternativeNames;
        for (const std::string& name : names) {
            unsigned char address[16];
            const bool ip = inet_pton(AF_INET, name.c_str(), address) == 1 ||
                            inet_pton(AF_INET6, name.c_str(), address) == 1;
            alternativeNames +=
                (alternativeNames.empty() ? "" : ",") + std::string(ip ? "IP:" : "DNS:") + name;
        }
        // The first name also becomes the common name, or "server" when no name is given; passing
        // this makes the authority both issuer and signer.
        auto certificate =
            make(key.get(), names.empty() ? "server" : names.front(), this, notBefore, notAfter,
                 {{NID_basic_constraints, "critical,CA:FALSE"},
                  {NID_ext_key_usage, "serverAuth"},
                  {NID_subject_alt_name, alternativeNames}});
        Issued issued{folder + "/" + stem + ".pem", folder + "/" + stem + "-key.pem"};
        write(issued.certificatePath, [&](FILE* f) { return PEM_write_X509(f, certificate.get()) == 1; });
        write(issued.keyPath, [&](FILE* f) {
            return PEM_write_PrivateKey(f, key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1;
        });
        return issued;
    }

  private:
    using Certificate = std::unique_ptr<X509, decltype(&X509_free)>;

    // notBefore and notAfter are offsets in seconds from the current time, so a negative notAfter
    // gives a certificate that has already expired.
    Certificate make(EVP_PKEY* key, const std::string& commonName, const Authority* issuer, long notBefore,
                     long notAfter, const std::vector<std::pair<int, std::string>>& extensions) const {
        Certificate certificate(X509_new(), X509_free);
        X509* c = certificate.get();
        // Version value 2 encodes X.509 v3, the version that carries extensions.
        X509_set_version(c, 2);
        // One counter for the whole process, shared by every Authority, so each certificate made
        // gets a new serial number.
        static long serial = 1;
        ASN1_INTEGER_set(X509_get_serialNumber(c), serial++);
        X509_gmtime_adj(X509_getm_notBefore(c), notBefore);
        X509_gmtime_adj(X509_getm_notAfter(c), notAfter);
        X509_NAME* name = X509_get_subject_name(c);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                                   reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
        X509* issuerCertificate = issuer ? issuer->certificate_.get() : c;
        X509_set_issuer_name(c, X509_get_subject_name(issuerCertificate));
        X509_set_pubkey(c, key);
        for (const auto& [nid, value] : extensions) {
            X509V3_CTX context;
            X509V3_set_ctx_nodb(&context);
            // The issuer certificate goes into the context so key-identifier extensions can be
            // derived from it; for a self-signed certificate issuer and subject are the same.
            X509V3_set_ctx(&context, issuerCertificate, c, nullptr, nullptr, 0);
            X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
            if (!extension) throw std::runtime_error("bad certificate extension " + value);
            // X509_add_ext stores its own copy, so the local extension is freed right after.
            X509_add_ext(c, extension, -1);
            X509_EXTENSION_free(extension);
        }
        if (X509_sign(c, issuer ? issuer->key_.get() : key, EVP_sha256()) <= 0)
            throw std::runtime_error("cannot sign a test certificate");
        return certificate;
    }

    template <typename Writer>
    static void write(const std::string& path, Writer writer) {
        FILE* file = std::fopen(path.c_str(), "wb");
        if (!file) throw std::runtime_error("cannot write " + path);
        const bool ok = writer(file);
        std::fclose(file);
        if (!ok) throw std::runtime_error("cannot write " + path);
    }

    // Signs every certificate this authority makes, its own included.
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key_;
    Certificate certificate_{nullptr, X509_free};
};

}  // namespace test_certificates
