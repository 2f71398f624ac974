// The test kit's app: a temporary app sandbox and bundle made the process's app. Lives in the SDK library
// (its calls are exported under corvane::testing) because it reaches the platform's insides, which the
// installed library hides; a game that never constructs one runs exactly as without it.
#include "Corvane/Testing/TestApp.h"

#include "sdk/testing/store_catalog.h"

#include "platform/foundation/app_sandbox.h"
#include "platform/foundation/development_files.h"
#include "platform/foundation/device_profile.h"
#include "platform/foundation/property_list.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/system_log.h"
#include "platform/foundation/user_defaults.h"
#include "platform/net/url_session.h"
#include "platform/security/keychain.h"
#include "platform/storekit/store_kit.h"
#include "platform/uikit/ui_driver.h"
#include "platform/uikit/view_controller.h"
#include "platform/uikit/window.h"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

namespace corvane::testing {

namespace {

// The one TestApp alive in the process. The constructor sets it only after it succeeds and the
// destructor clears it. current() returns it, and a second construction throws while it is set.
TestApp* liveApp = nullptr;

// mkdtemp replaces the XXXXXX in the writable buffer of pattern, and the returned pointer into
// that buffer is copied into the result string.
std::string freshFolder() {
    std::string pattern = (fs::temp_directory_path() / "corvane-app-XXXXXX").string();
    const char* made = mkdtemp(pattern.data());
    if (!made) throw std::runtime_error("TestApp: cannot make a temporary folder in " + pattern);
    return made;
}

// "4.99" -> 499; a price that does not read counts as 0.
long long hundredthsOf(const std::string& price) {
    char* end = nullptr;
    const double value = std::strtod(price.c_str(), &end);
    // Text with no leading number, or a negative value, gives 0. Adding 0.5 before truncating
    // rounds to the nearest hundredth, so a 4.99 that a double holds slightly under 499 still
    // gives 499.
    if (end == price.c_str() || value < 0) return 0;
    return static_cast<long long>(value * 100 + 0.5);
}

// The reversed form Google's settings file carries: "123-abc.apps.example.com" -> "com.example.apps.123-abc".
std::string reversedClientId(const std::string& clientId) {
    std::vector<std::string> parts;
    size_t start = 0;
    // Splits on every dot and joins the parts in reverse order. A client ID without dots comes
    // back unchanged.
    for (;;) {
        size_t dot = clientId.find('.', start);
        parts.push_back(clientId.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    std::string reversed;
    for (auto it = parts.rbegin(); it != parts.rend(); ++it) reversed += (reversed.empty() ? "" : ".") + *it;
    return reversed;
}

platform::Value catalogDocument(const std::vector<StoreProduct>& products) {
    platform::Value list = platform::Value::array();
    for (const StoreProduct& p : products) {
        // A product without a title uses its product ID as the title. The price is written as its
        // text, unlike serverSettings, which sends hundredths.
        list.push_back({{"productId", p.productId},
                        {"type", p.consumable ? "consumable" : "non-consumable"},
                        {"price", p.price},
                        {"currency", p.currency},
                        {"title", p.title.empty() ? p.productId : p.title},
                        {"description", p.description}});
    }
    return {{"products", list}};
}

}  // namespace

void writeStoreCatalog(const std::string& bundlePath, const std::vector<StoreProduct>& products) {
    // Overwrites any earlier catalog whole, pretty-printed with an indent of two.
    platform::AppSandbox::writeFileAtomically(bundlePath + "/StoreCatalog.json",
                                              catalogDocument(products).dump(2));
}

struct TestApp::Impl {
    AppSettings settings;
    std::string folder;
    std::string home;
    std::string bundle;
    // True only when the settings named no folder, so only a folder made by freshFolder is removed
    // at destruction.
    bool removeFolder = false;
    // The Info.plist as makeInfo built it and setInfo changed it. writeInfo writes it out whole
    // each time.
    platform::Value info;
    std::shared_ptr<platform::CapturingLogSink> log = std::make_shared<platform::CapturingLogSink>();
    std::shared_ptr<uikit::Window> window;

    void writeInfo() const {
        platform::AppSandbox::writeFileAtomically(bundle + "/Info.plist", platform::xmlPropertyList(info));
    }

    void makeInfo() {
        info = platform::Value::object();
        // An Info.plist named in the settings is read whole; otherwise only the default store
        // profile is set. Either way the identity keys below overwrite what it held, and
        // settings.info, applied last, overwrites any key.
        if (!settings.infoPlist.empty()) {
            auto read = platform::readPropertyListFile(settings.infoPlist);
            if (!read || !read->is_object()) {
                throw std::runtime_error("TestApp: " + settings.infoPlist + " is no readable Info.plist");
            }
            info = *read;
        } else {
            // What corvane_add_app's Info.plist says of the store: products from the catalog, payments
            // succeed.
            info["CorvaneDeviceProfile"] = {
                {"storekit", {{"canMakePayments", true}, {"products", "answer"}, {"outcome", "purchased"}}}};
        }
        info["CFBundleIdentifier"] = settings.bundleId;
        info["CFBundleShortVersionString"] = settings.version;
        info["CFBundleExecutable"] = settings.name;
        info["Game_ID"] = settings.gameId;
        info["Pkg_ID"] = settings.pkgId;
        if (!settings.facebookAppId.empty()) {
            info["FacebookAppID"] = settings.facebookAppId;
            // The client token and display name are filled in only when absent, so a read
            // Info.plist keeps its own values.
            if (!info.contains("FacebookClientToken")) info["FacebookClientToken"] = "test-client-token";
            if (!info.contains("FacebookDisplayName")) info["FacebookDisplayName"] = settings.name;
        }
        if (settings.info.is_object()) {
            for (const auto& [key, value] : settings.info.items()) info[key] = value;
        }
    }

    void layOutBundle() {
        // Both folders are made before any file is written, including under a folder the settings
        // named that does not exist yet.
        fs::create_directories(bundle);
        fs::create_directories(home);
        writeInfo();
        if (!settings.products.empty()) writeStoreCatalog(bundle, settings.products);
        if (!settings.googleClientId.empty()) {
            const platform::Value google = {{"CLIENT_ID", settings.googleClientId},
                                            {"REVERSED_CLIENT_ID", reversedClientId(settings.googleClientId)},
                                            {"GOOGLE_APP_ID", "1:100000000001:ios:0000000000000001"},
                                            {"PROJECT_ID", "corvane-tests"},
                                            {"BUNDLE_ID", settings.bundleId}};
            platform::AppSandbox::writeFileAtomically(bundle + "/GoogleService-Info.plist",
                                                      platform::xmlPropertyList(google));
        }
        // Each extra file lands in the bundle under its own file name, replacing one of that name.
        // A failed copy throws, and the constructor then removes a folder it made.
        for (const std::string& file : settings.bundleFiles) {
            std::error_code ec;
            fs::copy_file(file, fs::path(bundle) / fs::path(file).filename(),
                          fs::copy_options::overwrite_existing, ec);
            if (ec)
                throw std::runtime_error("TestApp: cannot copy " + file +
                                         " into the bundle: " + ec.message());
        }
        std::string resources = settings.resourceBundle;
        // With no resource bundle in the settings, a development copy is looked up. When neither
        // exists, no link is made.
        if (resources.empty()) resources = platform::developmentFile("VeskelImage.bundle").value_or("");
        if (!resources.empty()) {
            std::error_code ec;
            // An existing entry of that name is removed first so the link can be made. Errors in
            // both steps stay in ec and are not thrown.
            fs::remove(fs::path(bundle) / "VeskelImage.bundle", ec);
            fs::create_directory_symlink(fs::absolute(resources), fs::path(bundle) / "VeskelImage.bundle",
                                         ec);
        }
    }

    // Makes this app the process's: every cache of the previous app's files is forgotten.
    void install() const {
        platform::Bundle::setMainBundlePath(bundle);
        platform::AppSandbox::setHome(home);
        platform::keychain::closeDatabase();
        platform::UserDefaults::standard().synchronize();
        platform::DeviceProfile::reset();
        // Every test of this app starts on virtual time; MainLoop::useVirtualTime can switch it
        // off.
        platform::RunLoop::main().useVirtualTime(true);
        platform::setLogSink(log);
    }

    void showGameWindow() {
        window = std::make_shared<uikit::Window>();
        window->setRootViewController(std::make_shared<uikit::ViewController>());
        window->makeKeyAndVisible();
        // Lets the UI driver process the shown window before the constructor returns.
        uikit::driver::settle();
    }
};

TestApp::TestApp(AppSettings settings) {
    // Checked before any folder is made, so a refused second TestApp leaves nothing on disk.
    if (liveApp) throw std::logic_error("TestApp: another TestApp is live in this process");
    auto impl = std::make_unique<Impl>();
    impl->settings = std::move(settings);
    // An empty settings.folder means a fresh temporary folder that the destructor removes. A named
    // folder is made absolute and kept.
    impl->removeFolder = impl->settings.folder.empty();
    impl->folder = impl->removeFolder ? freshFolder() : fs::absolute(impl->settings.folder).string();
    impl->home = impl->folder + "/home";
    // For example, folder "/tmp/corvane-app-ab12cd" with name "Game" gives home
    // "/tmp/corvane-app-ab12cd/home" and bundle "/tmp/corvane-app-ab12cd/Game.app".
    impl->bundle = impl->folder + "/" + impl->settings.name + ".app";
    try {
        impl->makeInfo();
        impl->layOutBundle();
    } catch (...) {
        // A settings mistake (an unreadable Info.plist, a missing file) leaves no folder behind.
        std::error_code ec;
        if (impl->removeFolder) fs::remove_all(impl->folder, ec);
        throw;
    }
    // impl_ and liveApp are set only after every step succeeds. If one throws, the unique_ptr
    // frees Impl and no app is live.
    impl->install();
    if (impl->settings.gameWindow) impl->showGameWindow();
    impl_ = impl.release();
    liveApp = this;
}

TestApp::~TestApp() {
    // Cleared first, so current() returns null for the rest of the teardown.
    liveApp = nullptr;
    if (impl_->window) impl_->window->setHidden(true);
    platform::setLogSink(nullptr);
    platform::keychain::closeDatabase();
    // Removal errors stay in ec, so destruction does not throw.
    if (impl_->removeFolder) {
        std::error_code ec;
        fs::remove_all(impl_->folder, ec);
    }
    delete impl_;
}

TestApp* TestApp::current() {
    return liveApp;
}

const AppSettings& TestApp::settings() const {
    return impl_->settings;
}
const std::string& TestApp::folder() const {
    return impl_->folder;
}
const std::string& TestApp::home() const {
    return impl_->home;
}
const std::string& TestApp::bundlePath() const {
    return impl_->bundle;
}

void TestApp::setInfo(const std::string& key, const Dictionary& value) {
    // A null value removes the key and anything else replaces it. After the file is rewritten, the
    // profile is reloaded so profile keys held in the Info.plist are read again.
    if (value.is_null()) {
        impl_->info.erase(key);
    } else {
        impl_->info[key] = value;
    }
    impl_->writeInfo();
    platform::Bundle::setMainBundlePath(impl_->bundle);  // forgets the parsed Info.plist
    platform::DeviceProfile::reload();
}

void TestApp::setDevice(const Dictionary& keys) {
    platform::DeviceProfile::override(keys);
}

void TestApp::setLanguage(const std::string& language) {
    // Replaces the preferred languages with a one-entry list.
    platform::DeviceProfile::override({{"preferredLanguages", platform::Value::array({language})}});
}

void TestApp::setRequestTimeout(std::chrono::milliseconds timeout) {
    platform::net::URLSession::setRequestTimeout(timeout);
}

void TestApp::restart() {
    // Repeats install's keychain close and defaults sync in the same process, then asks the store
    // to deliver unfinished transactions again.
    platform::keychain::closeDatabase();
    platform::UserDefaults::standard().synchronize();
    platform::storekit::StoreScript::redeliverUnfinished();
}

std::vector<std::string> TestApp::logLines() const {
    return impl_->log->lines();
}

bool TestApp::logContains(const std::string& text) const {
    return impl_->log->contains(text);
}

std::string TestApp::serverSettings() const {
    const AppSettings& s = impl_->settings;
    platform::Value products = platform::Value::object();
    // The server gets prices in hundredths, so a product at "4.99" is sent as 499. A product ID
    // listed twice keeps the later price.
    for (const StoreProduct& p : s.products) products[p.productId] = hundredthsOf(p.price);
    // Apple sign-in always lists the bundle ID as its client. Google and Facebook are added only
    // when their IDs are set.
    platform::Value patch = {{"orders", {{"bundle_id", s.bundleId}, {"products", products}}},
                             {"sign_in", {{"apple", {{"client_ids", {s.bundleId}}}}}}};
    if (!s.googleClientId.empty()) patch["sign_in"]["google"] = {{"client_ids", {s.googleClientId}}};
    if (!s.facebookAppId.empty()) patch["sign_in"]["facebook"] = {{"client_ids", {s.facebookAppId}}};
    return patch.dump();
}

}  // namespace corvane::testing
