// Set-up shared by the benchmarks: a throw-away app sandbox and main bundle, as the test harness gives
// tests, without linking the test harness into a benchmark.
#pragma once

#include "platform/foundation/app_sandbox.h"
#include "platform/foundation/device_profile.h"
#include "platform/foundation/property_list.h"
#include "platform/foundation/user_defaults.h"
#include "platform/security/keychain.h"

#include <cstdlib>
#include <filesystem>
#include <string>

namespace corvane::bench {

class BenchApp {
  public:
    BenchApp() {
        std::string pattern = (std::filesystem::temp_directory_path() / "corvane-bench-XXXXXX").string();
        root_ = mkdtemp(pattern.data()) ? pattern : std::string();
        std::filesystem::create_directories(root_ + "/Bench.app");
        platform::Value info = {{"CFBundleIdentifier", "com.corvane.bench"},
                                {"CFBundleShortVersionString", "1.0.0"},
                                {"Game_ID", "1001"},
                                {"Pkg_ID", "2001"}};
        platform::AppSandbox::writeFileAtomically(root_ + "/Bench.app/Info.plist",
                                                  platform::xmlPropertyList(info));
        platform::Bundle::setMainBundlePath(root_ + "/Bench.app");
        freshHome();
    }
    ~BenchApp() {
        platform::keychain::closeDatabase();
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }

    // A new installation: empty home, keychain and defaults.
    void freshHome() {
        platform::keychain::closeDatabase();
        platform::AppSandbox::setHome(root_ + "/home" + std::to_string(++homes_));
        platform::UserDefaults::standard().synchronize();
    }

    // The same installation launched again: the keychain database is opened afresh and the defaults re-read.
    void relaunch() {
        platform::keychain::closeDatabase();
        platform::UserDefaults::standard().synchronize();
    }

  private:
    std::string root_;
    int homes_ = 0;
};

}  // namespace corvane::bench
