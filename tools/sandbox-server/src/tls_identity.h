// What the server presents over TLS: a certificate and key it is given, or a development certificate
// authority of its own in the data folder that signs a server certificate for the names it serves. Devices
// and machines that trust the authority's certificate then talk to the server over HTTPS without further
// set-up, and the server certificate can be reissued (new names, near its end) without them trusting anything
// new.
#pragma once

#include <openssl/ssl.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sandbox {

struct TlsIdentity {
    std::string certificatePath;  // PEM: the server certificate, then any chain
    std::string keyPath;          // PEM private key
    std::string authorityPath;    // the development authority's certificate; empty for a given certificate
};

// Under `folder`: the authority ("authority.pem", its key "authority-key.pem"), created on first use and kept
// after, and a server certificate it signs ("server.pem", "server-key.pem"), issued again when it is missing,
// ends within a month, was signed by another authority or does not name every one of `names` (host names or
// IP addresses). Private keys are written readable by their owner only. A damaged authority is an error,
// never replaced: devices trust the one there.
std::optional<TlsIdentity> developmentIdentity(const std::string& folder,
                                               const std::vector<std::string>& names, std::string* error);

// The names a development certificate covers for a server listening on `host`: this machine's loopback names,
// the host itself, or for a wildcard host ("0.0.0.0", "::") every address of the machine's interfaces and its
// host name, then the `extra` ones.
std::vector<std::string> developmentNames(const std::string& host, const std::vector<std::string>& extra);

// A server context presenting the certificate chain and key (TLS 1.2 and later, no renegotiation).
std::shared_ptr<SSL_CTX> serverTlsContext(const std::string& certificatePath, const std::string& keyPath,
                                          std::string* error);

}  // namespace sandbox
