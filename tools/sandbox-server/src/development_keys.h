// The sandbox's development keys live in the package's share folder, found from the running program, so
// neither an installed nor a moved server names the folder it was built in.
#pragma once

#include <openssl/types.h>

#include <string>

namespace sandbox {

// The first "share/Corvane/dev-keys/<name>" in the running program's folder or one of its next three parents
// (<prefix>/bin finds <prefix>/share; a program of the build tree finds the build folder's copy). Empty when
// none exists, so loading the key fails with its own message.
std::string developmentKeyPath(const std::string& name);

// The PEM public key at `path`, read as a small regular file; null with `error` set (naming `whose` key, e.g.
// "the store's") when it cannot be read or does not parse. The caller owns the key.
EVP_PKEY* loadPublicKeyFile(const std::string& path, const std::string& whose, std::string* error);

}  // namespace sandbox
