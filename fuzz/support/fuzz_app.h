// A throw-away app sandbox for the fuzz targets that read files the way the SDK does (user defaults, resource
// copies in Documents, the keychain): a temporary home and main bundle, made once per process and removed at
// exit.
#pragma once

#include <string>
#include <string_view>

namespace corvane::fuzz {

// Sets up the sandbox on first use; later calls answer the same home folder.
const std::string& fuzzHome();

// The bytes as a string view, for readers that take text.
inline std::string_view asText(const unsigned char* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// OpenSSL keeps a run's failures on the thread's error queue, with text it allocated. A run that leaves them
// there has allocated more than it freed, which makes libFuzzer look for leaks after every refused input; the
// queue is emptied when the run ends instead.
struct ClearOpenSSLErrors {
    ClearOpenSSLErrors() = default;
    ClearOpenSSLErrors(const ClearOpenSSLErrors&) = delete;
    ClearOpenSSLErrors& operator=(const ClearOpenSSLErrors&) = delete;
    ~ClearOpenSSLErrors();
};

}  // namespace corvane::fuzz
