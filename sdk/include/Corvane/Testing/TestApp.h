// TestApp: a fresh app for one test. It lays out a temporary app sandbox (home with Documents and Library,
// its own defaults and keychain) and an app bundle (Info.plist, the store catalog, the sign-in settings
// files, the SDK's resource bundle), makes them the process's app, and switches the main thread's loop to
// virtual time (Corvane/Testing/MainLoop.h). Everything is removed when the object goes.
//
//   corvane::testing::TestApp app;                       // com.corvane.tests, version 1.0.0, ids 1001/2001
//   corvane::testing::SandboxServer server(app.serverSettings());
//   server.start();
//   corvane::SDKEntry::shared().initSDK("2001", "1001", server.url(), handler);
//
// One TestApp at a time in a process: a second one while the first lives throws std::logic_error. The SDK's
// singletons (SDKEntry, SDKManager and what they remember in memory) live for the whole process, as on a
// device: give every test a process of its own (GoogleTest's gtest_discover_tests and ctest do) so that tests
// can also run in parallel. Two processes never share a TestApp's folders.
//
// Main thread only (the process's initial thread), like every SDK call.
#pragma once

#include "Corvane/Dictionary.h"
#include "Corvane/Export.h"

#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace corvane::testing {

// A product of the store's catalog (StoreCatalog.json in the app bundle).
struct StoreProduct {
    StoreProduct() = default;
    StoreProduct(std::string id, std::string priceText = "0.99", bool isConsumable = true)
        : productId(std::move(id)), price(std::move(priceText)), consumable(isConsumable) {}

    std::string productId;
    std::string price = "0.99";  // decimal text in the currency's units
    std::string currency = "USD";
    bool consumable = true;  // false: non-consumable (restorable)
    std::string title;
    std::string description;
};

struct AppSettings {
    std::string bundleId = "com.corvane.tests";
    std::string version = "1.0.0";
    std::string gameId = "1001";  // "Game_ID"
    std::string pkgId = "2001";   // "Pkg_ID"
    std::string name = "Game";    // the bundle is <name>.app, its executable <name>
    // An app's own Info.plist to start from (the one corvane_add_app laid out), XML or binary; the fields
    // above are written over it. Empty: a fresh one.
    std::string infoPlist;
    // More Info.plist keys, written last ("CorvaneSettings", "CorvaneDeviceProfile", ...).
    Dictionary info = Dictionary::object();
    // The store's catalog; empty: none (every product request then answers "not found").
    std::vector<StoreProduct> products;
    // The sign-in services' ids of the app. The Google client id goes into a GoogleService-Info.plist the kit
    // writes, unless `bundleFiles` brings one.
    std::string facebookAppId = "100000000000001";
    std::string googleClientId = "100000000001-corvanetests.apps.example.com";
    // Files copied into the bundle by name (GoogleService-Info.plist, a catalog of your own, ...).
    std::vector<std::string> bundleFiles;
    // The SDK's resource bundle (VeskelImage.bundle); empty finds the installed package's (share/Corvane).
    std::string resourceBundle;
    // The game's frame: a key window with an empty root view controller that the SDK presents its panels
    // over, as a hosted game's launcher makes it. Off for a game whose engine shows the SDK through the
    // overlay (Corvane/Overlay.h), which makes its own.
    bool gameWindow = true;
    // The app's folder. Empty: a fresh temporary folder, removed with the TestApp. Given: that folder is used
    // (made when missing) and kept, so a child process can relaunch the app on the same sandbox.
    std::string folder;
};

class CORVANE_API TestApp {
  public:
    explicit TestApp(AppSettings settings = {});
    ~TestApp();
    TestApp(const TestApp&) = delete;
    TestApp& operator=(const TestApp&) = delete;

    // The live TestApp, or null.
    static TestApp* current();

    const AppSettings& settings() const;
    const std::string& folder() const;      // holds home/ and <name>.app
    const std::string& home() const;        // the app sandbox: Documents, Library (defaults, keychain)
    const std::string& bundlePath() const;  // <name>.app

    // Changes one Info.plist key (null removes it); the app reads the new file from now on.
    void setInfo(const std::string& key, const Dictionary& value);
    // Merges top-level keys into the device profile ("preferredLanguages": ["ko-KR"], "systemVersion", ...).
    // The service stand-ins' sections are easier set through Store, SignIn and Tracking.
    void setDevice(const Dictionary& keys);
    // The device's languages, first preferred ("en", "ko", "zh-Hans", "zh-Hant"): what the SDK's texts
    // follow.
    void setLanguage(const std::string& language);

    // How long an HTTP request may take before it fails as timed out (real time, the whole process). The
    // SDK's default is long; a test that scripts a time-out sets a short one and makes the server slower.
    void setRequestTimeout(std::chrono::milliseconds timeout);

    // An app restart as far as one process can show it: the keychain is closed and the defaults are read from
    // their file again, and the store delivers its unfinished transactions again on a later turn, as the
    // system's queue does after a relaunch. The game then runs its launch code again (appDidLaunch, initSDK).
    // For a relaunch of a real process give AppSettings::folder and start a child process on it.
    void restart();

    // The system log's lines since the app started (the SDK's own lines included). A game that installs its
    // own handler with corvane::setLogHandler takes them from then on.
    std::vector<std::string> logLines() const;
    bool logContains(const std::string& text) const;

    // What the publisher's server must know of this app, as a patch of the sandbox server's settings: the
    // bundle id its receipts carry, the products' prices, the sign-in services' ids. Give it to
    // SandboxServer's constructor (or patchSettings).
    std::string serverSettings() const;

  private:
    struct Impl;
    Impl* impl_;
};

}  // namespace corvane::testing
