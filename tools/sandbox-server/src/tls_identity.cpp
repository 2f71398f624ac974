/*
 * Keeps a development certificate authority and a server certificate signed by it in one folder,
 * and builds the OpenSSL server context from a certificate and key file. `developmentNames`
 * gathers the names the server certificate must cover. `developmentIdentity` loads the authority
 * or creates it, then reuses the server certificate only while it still fits its key, that
 * authority, those names and its remaining lifetime; otherwise it issues and writes a new one.
 * `serverTlsContext` then loads the files whose paths the identity returns. Every file goes
 * through `writeFile`: keys with mode 0600, certificates with 0644.
 */
#include "tls_identity.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>

namespace sandbox {

namespace {

// Seconds per day, to turn day counts into certificate lifetimes: for example 397 * 86400 =
// 34,300,800 seconds for a server certificate.
constexpr long kDay = 24 * 60 * 60;
constexpr long kAuthorityDays = 10 * 365;
// Short enough for clients that refuse longer-lived server certificates; it is reissued on its own.
constexpr long kServerDays = 397;
// `developmentIdentity` reissues the server certificate once it ends within 30 * 86400 = 2,592,000
// seconds of now.
constexpr long kReissueBeforeDays = 30;
// Clocks of test devices run a little behind.
constexpr long kBackdateSeconds = 60 * 60;

// One deleter type for every OpenSSL object held here; overloading picks the matching free
// function, so each `unique_ptr` releases its object correctly.
struct Freer {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
    void operator()(X509* p) const { X509_free(p); }
    void operator()(BIO* p) const { BIO_free(p); }
    void operator()(X509_EXTENSION* p) const { X509_EXTENSION_free(p); }
};
using Key = std::unique_ptr<EVP_PKEY, Freer>;
using Certificate = std::unique_ptr<X509, Freer>;

// Reports the oldest queued OpenSSL error and clears the rest, so a later message cannot carry a
// stale reason; with nothing queued, only `what` is returned.
std::string openSslReason(const std::string& what) {
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0) return what;
    char text[256];
    ERR_error_string_n(code, text, sizeof(text));
    return what + " (" + text + ")";
}

// The buffer fits the larger `in6_addr`, so either parse can use it. The result decides whether a
// name is matched and written as an IP entry or a DNS entry.
bool isIpAddress(const std::string& name) {
    unsigned char buffer[sizeof(in6_addr)];
    return inet_pton(AF_INET, name.c_str(), buffer) == 1 || inet_pton(AF_INET6, name.c_str(), buffer) == 1;
}

// Written whole or not at all: a temporary file beside it with the final mode from its creation, then renamed
// over. A key is never readable by others, not even for a moment.
bool writeFile(const std::filesystem::path& path, const std::string& bytes, mode_t mode, std::string* error) {
    // `O_EXCL` refuses an existing file, so a `.new` left behind by an interrupted run is removed
    // first; `O_NOFOLLOW` refuses a symbolic link at that name.
    const std::string temporary = path.string() + ".new";
    ::unlink(temporary.c_str());
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) {
        *error = "cannot write " + temporary + ": " + std::strerror(errno);
        return false;
    }
    // `open` applies the umask to `mode`, so the mode is set again exactly.
    bool ok = ::fchmod(fd, mode) == 0;
    // Loops over partial writes and retries on `EINTR`; a write of zero bytes counts as failure,
    // so the loop cannot spin forever.
    for (size_t done = 0; ok && done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) done += static_cast<size_t>(n);
    }
    // `fsync` runs before the rename, so the new name never points at data that has not reached
    // the disk. `close` runs even after an earlier failure, because it is evaluated before `ok`.
    ok = ok && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    // The temporary file sits in the same directory, so the rename replaces the old file in one
    // step: readers see either the old bytes or the new ones.
    ok = ok && ::rename(temporary.c_str(), path.c_str()) == 0;
    if (!ok) {
        *error = "cannot write " + path.string() + ": " + std::strerror(errno);
        ::unlink(temporary.c_str());
    }
    return ok;
}

// Writes the key unencrypted as PEM into a memory BIO; the bytes are copied into the string before
// the BIO is freed.
std::string pemOf(const EVP_PKEY* key) {
    std::unique_ptr<BIO, Freer> out(BIO_new(BIO_s_mem()));
    PEM_write_bio_PrivateKey(out.get(), key, nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    const long size = BIO_get_mem_data(out.get(), &data);
    return std::string(data, static_cast<size_t>(size));
}

std::string pemOf(X509* certificate) {
    std::unique_ptr<BIO, Freer> out(BIO_new(BIO_s_mem()));
    PEM_write_bio_X509(out.get(), certificate);
    char* data = nullptr;
    const long size = BIO_get_mem_data(out.get(), &data);
    return std::string(data, static_cast<size_t>(size));
}

// Returns null for a missing or unreadable file as well as for one that does not parse; callers
// treat every null as "not usable".
Key readKey(const std::filesystem::path& path) {
    std::unique_ptr<BIO, Freer> in(BIO_new_file(path.c_str(), "rb"));
    if (!in) return nullptr;
    return Key(PEM_read_bio_PrivateKey(in.get(), nullptr, nullptr, nullptr));
}

Certificate readCertificate(const std::filesystem::path& path) {
    std::unique_ptr<BIO, Freer> in(BIO_new_file(path.c_str(), "rb"));
    if (!in) return nullptr;
    return Certificate(PEM_read_bio_X509(in.get(), nullptr, nullptr, nullptr));
}

// The context names both issuer and subject, so values like "hash" and "keyid" can be computed
// from the subject's public key and the issuer's key identifier. Each extension is appended at the
// end.
bool addExtension(X509* certificate, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    std::unique_ptr<X509_EXTENSION, Freer> extension(
        X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str()));
    return extension && X509_add_ext(certificate, extension.get(), -1) == 1;
}

// A certificate for `subjectKey` named `commonName`, signed by `issuerKey` as `issuer` (itself when null),
// valid from a little before now for `days`, with the extensions given as (nid, value) pairs.
Certificate issue(EVP_PKEY* subjectKey, const std::string& commonName, X509* issuer, EVP_PKEY* issuerKey,
                  long days, const std::vector<std::pair<int, std::string>>& extensions) {
    // The serial is 16 random bytes, so certificates issued again by the same authority do not
    // collide.
    Certificate certificate(X509_new());
    unsigned char serial[16];
    if (!certificate || RAND_bytes(serial, sizeof(serial)) != 1) return nullptr;
    serial[0] &= 0x7F;  // a positive number
    BIGNUM* number = BN_bin2bn(serial, sizeof(serial), nullptr);
    const bool serialSet = number && BN_to_ASN1_INTEGER(number, X509_get_serialNumber(certificate.get()));
    BN_free(number);
    X509_NAME* name = X509_get_subject_name(certificate.get());
    // Version value 2 means X.509 v3, which extensions require. The start is backdated one hour,
    // and the end is now plus `days * kDay`. With no issuer, the issuer name is the certificate's
    // own subject.
    const bool ok =
        serialSet && X509_set_version(certificate.get(), 2) == 1 &&
        X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -kBackdateSeconds) &&
        X509_gmtime_adj(X509_getm_notAfter(certificate.get()), days * kDay) &&
        X509_NAME_add_entry_by_txt(name, "O", MBSTRING_UTF8,
                                   reinterpret_cast<const unsigned char*>("Corvane sandbox"), -1, -1,
                                   0) == 1 &&
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                                   reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1,
                                   0) == 1 &&
        X509_set_issuer_name(certificate.get(), issuer ? X509_get_subject_name(issuer) : name) == 1 &&
        X509_set_pubkey(certificate.get(), subjectKey) == 1;
    if (!ok) return nullptr;
    // A self-signed certificate is its own issuer. Extensions come after the public key is set,
    // because "hash" is derived from it.
    X509* issuedBy = issuer ? issuer : certificate.get();
    for (const auto& [nid, value] : extensions) {
        if (!addExtension(certificate.get(), issuedBy, nid, value)) return nullptr;
    }
    // Signing comes last, since any later change would invalidate the signature.
    if (X509_sign(certificate.get(), issuerKey, EVP_sha256()) <= 0) return nullptr;
    return certificate;
}

// True only when each name matches the certificate (IP literals by address, others by host name);
// an empty list gives true.
bool namesAll(X509* certificate, const std::vector<std::string>& names) {
    return std::all_of(names.begin(), names.end(), [certificate](const std::string& name) {
        return isIpAddress(name) ? X509_check_ip_asc(certificate, name.c_str(), 0) == 1
                                 : X509_check_host(certificate, name.c_str(), name.size(), 0, nullptr) == 1;
    });
}

// `X509_cmp_time` returns 0 when it cannot compare, so an unreadable end date also counts as
// ending soon, and the certificate is reissued.
bool endsWithin(X509* certificate, long seconds) {
    time_t when = std::time(nullptr) + seconds;
    return X509_cmp_time(X509_get0_notAfter(certificate), &when) <= 0;
}

// The authority under `folder`, created when neither of its files is there.
bool loadOrCreateAuthority(const std::filesystem::path& folder, Key& key, Certificate& certificate,
                           std::string* error) {
    const auto keyPath = folder / "authority-key.pem";
    const auto certificatePath = folder / "authority.pem";
    std::error_code ec;
    // A failed existence check counts as absent.
    const bool hasKey = std::filesystem::exists(keyPath, ec);
    const bool hasCertificate = std::filesystem::exists(certificatePath, ec);
    // With only one of the two files present, the read of the other fails and an error is
    // returned. An authority that devices may already trust is never silently replaced.
    if (hasKey || hasCertificate) {
        key = readKey(keyPath);
        certificate = readCertificate(certificatePath);
        if (!key || !certificate || X509_check_private_key(certificate.get(), key.get()) != 1) {
            ERR_clear_error();
            *error =
                "the development authority in " + folder.string() +
                " is damaged or incomplete; move the folder aside to create a new one (devices must then "
                "trust the new authority)";
            return false;
        }
        return true;
    }
    // An EC P-256 key, generated fresh only when no authority exists.
    key = Key(EVP_EC_gen("P-256"));
    if (!key) {
        *error = openSslReason("cannot create the development authority's key");
        return false;
    }
    // The buffer is zero-filled and one byte is held back, so the host name stays terminated even
    // when truncated; it goes into the authority's common name.
    char host[256] = {};
    ::gethostname(host, sizeof(host) - 1);
    // With `pathlen:0` this authority may sign only end certificates, never another authority. It
    // lasts 10 * 365 = 3650 days.
    certificate = issue(key.get(), std::string("Corvane sandbox development authority (") + host + ")",
                        nullptr, key.get(), kAuthorityDays,
                        {{NID_basic_constraints, "critical,CA:TRUE,pathlen:0"},
                         {NID_key_usage, "critical,keyCertSign,cRLSign"},
                         {NID_subject_key_identifier, "hash"}});
    if (!certificate) {
        *error = openSslReason("cannot create the development authority's certificate");
        return false;
    }
    // The key first: a certificate without its key would read as a damaged authority.
    return writeFile(keyPath, pemOf(key.get()), 0600, error) &&
           writeFile(certificatePath, pemOf(certificate.get()), 0644, error);
}

}  // namespace

// The loopback names always come first. An empty or wildcard host expands to every interface
// address plus the host name; any other host is used as given. Empty names and duplicates are
// dropped, keeping the first position.
std::vector<std::string> developmentNames(const std::string& host, const std::vector<std::string>& extra) {
    std::vector<std::string> names = {"localhost", "127.0.0.1", "::1"};
    auto add = [&names](const std::string& name) {
        if (!name.empty() && std::find(names.begin(), names.end(), name) == names.end())
            names.push_back(name);
    };
    if (host.empty() || host == "0.0.0.0" || host == "::") {
        ifaddrs* list = nullptr;
        if (::getifaddrs(&list) == 0) {
            for (ifaddrs* it = list; it; it = it->ifa_next) {
                // Interfaces without an address are skipped.
                if (!it->ifa_addr) continue;
                char text[INET6_ADDRSTRLEN] = {};
                const int family = it->ifa_addr->sa_family;
                if (family == AF_INET) {
                    ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(it->ifa_addr)->sin_addr, text,
                                sizeof(text));
                } else if (family == AF_INET6) {
                    const auto* in6 = reinterpret_cast<sockaddr_in6*>(it->ifa_addr);
                    if (IN6_IS_ADDR_LINKLOCAL(&in6->sin6_addr)) continue;  // needs a zone no URL carries
                    ::inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof(text));
                }
                // For families other than IPv4 and IPv6, `text` stays empty and `add` drops it.
                add(text);
            }
            ::freeifaddrs(list);
        }
        char name[256] = {};
        if (::gethostname(name, sizeof(name) - 1) == 0) add(name);
    } else {
        add(host);
    }
    for (const std::string& name : extra) add(name);
    return names;
}

std::optional<TlsIdentity> developmentIdentity(const std::string& folderText,
                                               const std::vector<std::string>& names, std::string* error) {
    const std::filesystem::path folder(folderText);
    std::error_code ec;
    // The folder is restricted to its owner even when it already existed.
    std::filesystem::create_directories(folder, ec);
    if (ec || ::chmod(folder.c_str(), 0700) != 0) {
        *error = "cannot create " + folder.string() + ": " + (ec ? ec.message() : std::strerror(errno));
        return std::nullopt;
    }
    Key authorityKey;
    Certificate authority;
    if (!loadOrCreateAuthority(folder, authorityKey, authority, error)) return std::nullopt;

    TlsIdentity identity;
    identity.certificatePath = (folder / "server.pem").string();
    identity.keyPath = (folder / "server-key.pem").string();
    identity.authorityPath = (folder / "authority.pem").string();

    Key key = readKey(identity.keyPath);
    Certificate current = readCertificate(identity.certificatePath);
    // The failed reads and checks leave errors queued; clearing them keeps `openSslReason` from
    // reporting them later.
    ERR_clear_error();
    // `X509_verify` against the current authority key means a server certificate from a replaced
    // authority is reissued.
    const bool usable = key && current && X509_check_private_key(current.get(), key.get()) == 1 &&
                        X509_verify(current.get(), authorityKey.get()) == 1 &&
                        namesAll(current.get(), names) &&
                        !endsWithin(current.get(), kReissueBeforeDays * kDay);
    ERR_clear_error();
    if (usable) return identity;

    key = Key(EVP_EC_gen("P-256"));
    std::string alternativeNames;
    for (const std::string& name : names) {
        if (!alternativeNames.empty()) alternativeNames += ",";
        alternativeNames += (isIpAddress(name) ? "IP:" : "DNS:") + name;
    }
    // The common name is the first name, or "localhost" when there are none.
    Certificate issued = key ? issue(key.get(), names.empty() ? "localhost" : names.front(), authority.get(),
                                     authorityKey.get(), kServerDays,
                                     {{NID_basic_constraints, "critical,CA:FALSE"},
                                      {NID_key_usage, "critical,digitalSignature"},
                                      {NID_ext_key_usage, "serverAuth"},
                                      {NID_subject_alt_name, alternativeNames},
                                      {NID_subject_key_identifier, "hash"},
                                      {NID_authority_key_identifier, "keyid"}})
                             : nullptr;
    if (!issued) {
        *error = openSslReason("cannot issue the development server certificate");
        return std::nullopt;
    }
    // The key is written first. If the certificate write then fails, the old certificate no longer
    // matches the new key on the next start, and both are issued again.
    if (!writeFile(identity.keyPath, pemOf(key.get()), 0600, error) ||
        !writeFile(identity.certificatePath, pemOf(issued.get()), 0644, error))
        return std::nullopt;
    return identity;
}

std::shared_ptr<SSL_CTX> serverTlsContext(const std::string& certificatePath, const std::string& keyPath,
                                          std::string* error) {
    ERR_clear_error();
    // The context is freed with `SSL_CTX_free` when the last `shared_ptr` copy goes.
    std::shared_ptr<SSL_CTX> context(SSL_CTX_new(TLS_server_method()), SSL_CTX_free);
    if (!context) {
        *error = openSslReason("cannot create a TLS context");
        return nullptr;
    }
    SSL_CTX* ctx = context.get();
    // Clients offering only protocols older than TLS 1.2 are refused.
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    // A client that ends its side without TLS's closing message has still ended it: it is read as the end of
    // the stream, as over plain TCP.
    SSL_CTX_set_options(
        ctx, SSL_OP_NO_RENEGOTIATION | SSL_OP_IGNORE_UNEXPECTED_EOF | SSL_OP_CIPHER_SERVER_PREFERENCE);
    // Partial writes let `SSL_write` return after sending part of the data. A moving buffer lets a
    // retried write pass a different pointer to the same bytes. Idle connections release their
    // read and write buffers.
    SSL_CTX_set_mode(
        ctx, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER | SSL_MODE_RELEASE_BUFFERS);
    // The first certificate in the file is the server's; any after it are sent along as its chain.
    if (SSL_CTX_use_certificate_chain_file(ctx, certificatePath.c_str()) != 1) {
        *error = openSslReason("cannot use the TLS certificate " + certificatePath);
        return nullptr;
    }
    if (SSL_CTX_use_PrivateKey_file(ctx, keyPath.c_str(), SSL_FILETYPE_PEM) != 1) {
        *error = openSslReason("cannot use the TLS key " + keyPath);
        return nullptr;
    }
    // Refuses a key that does not belong to the loaded certificate before any connection is
    // accepted.
    if (SSL_CTX_check_private_key(ctx) != 1) {
        *error = openSslReason("the TLS key " + keyPath + " does not belong to the certificate " +
                               certificatePath);
        return nullptr;
    }
    return context;
}

}  // namespace sandbox
