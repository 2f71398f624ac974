/*
 * Builds the fuzz targets' temporary app sandbox once per process: the first call to fuzzHome
 * constructs a function-local static Sandbox, which makes a uniquely named temporary folder,
 * writes a main bundle with an Info.plist, points the platform's main bundle and home at them and
 * replaces the log sink with one that drops every line. The destructor removes the whole folder at
 * exit. ClearOpenSSLErrors empties the thread's OpenSSL error queue when its scope ends.
 */
#include "support/fuzz_app.h"

#include "platform/foundation/app_sandbox.h"
#include "platform/foundation/property_list.h"
#include "platform/foundation/system_log.h"
#include "platform/foundation/values.h"

#include <openssl/err.h>

#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

namespace corvane::fuzz {

namespace {

// Log lines would flood the fuzzer's output and cost more than the parsing itself.
class SilentLog : public platform::LogSink {
  public:
    void write(std::string_view) override {}
};

struct Sandbox {
    std::string root;
    std::string home;

    Sandbox() {
        std::string pattern = (fs::temp_directory_path() / "corvane-fuzz-XXXXXX").string();
        // mkdtemp fills in the XXXXXX in place and creates the folder, so two fuzzing processes
        // never share a root.
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        root = pattern;
        home = root + "/home";
        const std::string bundle = root + "/Fuzz.app";
        fs::create_directories(bundle);
        const platform::Value info = {{"CFBundleIdentifier", "com.corvane.fuzz"},
                                      {"CFBundleShortVersionString", "1.0.0"},
                                      {"Game_ID", "1001"},
                                      {"Pkg_ID", "2001"}};
        platform::AppSandbox::writeFileAtomically(bundle + "/Info.plist", platform::xmlPropertyList(info));
        platform::Bundle::setMainBundlePath(bundle);
        platform::AppSandbox::setHome(home);
        platform::setLogSink(std::make_shared<SilentLog>());
    }
    ~Sandbox() {
        std::error_code ec;
        // The error_code form keeps a failed removal at exit from throwing.
        fs::remove_all(root, ec);
    }
};

}  // namespace

ClearOpenSSLErrors::~ClearOpenSSLErrors() {
    ERR_clear_error();
}

const std::string& fuzzHome() {
    // Built on the first call and destroyed at process exit, so every target shares one sandbox
    // per run.
    static Sandbox sandbox;
    return sandbox.home;
}

}  // namespace corvane::fuzz
