// The console as a QA lead uses it, in a real headless browser against the same sandbox server the SDK plays
// on: the SDK buys, the browser logs in and finds that purchase, switches maintenance on, and the SDK's next
// launch and login show the notice.
#include "api/manager_fixture.h"

#include "platform/foundation/app_sandbox.h"
#include "platform/uikit/ui_driver.h"
#include "sdk/ui/maintenance_notice_view_controller.h"
#include "sdk/ui/popup_presenter.h"

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace corvane::testing {
namespace {

namespace driver = uikit::driver;

constexpr const char* kChromium = "/usr/bin/chromium";
constexpr const char* kScriptDir = CORVANE_SOURCE_DIR "/tests/console_browser";
constexpr const char* kPassword = "qa-lead-console-password";

// Quoted for the shell: the arguments are the test's own, but an order number is the server's text.
std::string shellQuoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Runs the browser's part; its exit status, with everything it printed.
int runBrowser(const std::string& command, std::string* output) {
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return -1;
    char buffer[4096];
    while (size_t n = std::fread(buffer, 1, sizeof(buffer), pipe)) output->append(buffer, n);
    const int status = ::pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class ConsoleBrowserTest : public ManagerTest {};

TEST_F(ConsoleBrowserTest, AQaLeadSeesThePurchaseAndTheNextLoginShowsTheirMaintenanceNotice) {
    if (!std::filesystem::exists(kChromium)) {
        GTEST_SKIP() << "chromium is not installed at " << kChromium
                     << ": scripts/install-deps.sh installs it (Debian's chromium package)";
    }
    ASSERT_TRUE(std::filesystem::exists(std::string(kScriptDir) + "/node_modules/playwright-core"))
        << "playwright-core is missing: scripts/install-deps.sh installs it into " << kScriptDir;
    ASSERT_TRUE(server->patchConfigJson(std::string(R"({"console": {"password": ")") + kPassword + "\"}}"));

    // The player buys.
    platform::AppSandbox::writeFileAtomically(bundlePath() + "/StoreCatalog.json", R"({"products": [
      {"productId": "gem.500", "type": "consumable", "price": "4.99", "currency": "USD", "title": "500 gems",
       "description": "A chest of gems"}]})");
    initialise();
    storeGuest();
    PayOrder order;
    order.roleid = "42";
    order.productid = "gem.500";
    order.money = "4.99";
    SDKManager::shared().pay(order);
    ASSERT_TRUE(runUntil([&] { return game->count("purchaseCredited") == 1; }));
    std::string orderNumber;
    for (const auto& call : game->calls) {
        if (call.name == "purchaseCredited") orderNumber = platform::textForm(call.data["orderNumber"]);
    }
    ASSERT_FALSE(orderNumber.empty());

    // The QA lead, in the browser.
    const std::string notice = "Servers are resting until noon";
    const std::string screenshot = std::string(CORVANE_BINARY_DIR) + "/console-browser-test.png";
    std::string output;
    const int status = runBrowser("CORVANE_CONSOLE_PASSWORD=" + shellQuoted(kPassword) + " node " +
                                      shellQuoted(std::string(kScriptDir) + "/console_flow.mjs") + " " +
                                      shellQuoted(server->baseUrl()) + " " + shellQuoted(orderNumber) + " " +
                                      shellQuoted(notice) + " " + shellQuoted(screenshot),
                                  &output);
    ASSERT_EQ(status, 0) << output;

    // The game's next launch: the activation brings the notice, and the login ends at it.
    PopupPresenter::dismissAnimated(false, nullptr);
    relaunch();
    game->calls.clear();
    initialise();
    SDKManager::shared().showLogin();
    ASSERT_TRUE(runUntil([&] { return game->count("loginFinished") == 1; }));
    ASSERT_TRUE(runUntil([&] {
        return std::dynamic_pointer_cast<MaintenanceNoticeViewController>(
                   PopupPresenter::sharedManager().rootPanel()) != nullptr;
    })) << driver::describeScreen();
    driver::settle();
    EXPECT_NE(driver::findText(notice), nullptr) << driver::describeScreen();
}

}  // namespace
}  // namespace corvane::testing
