#include "Corvane/SDKEntry.h"

#include "platform/foundation/system_log.h"
#include "platform/services/keyboard_manager.h"
#include "sdk/account/account_service.h"
#include "sdk/account/facebook_bridge.h"
#include "sdk/account/facebook_login.h"
#include "sdk/account/google_login.h"
#include "sdk/core/keychain_store.h"
#include "sdk/core/sdk_context.h"
#include "sdk/device/activation_service.h"
#include "sdk/pay/purchase_coordinator.h"

namespace corvane {

SDKEntry& SDKEntry::shared() {
    static SDKEntry* entry = new SDKEntry();
    return *entry;
}

void SDKEntry::appDidLaunch(const std::any& application, const Dictionary& launchOptions,
                            const std::string& adjustToken) {
    // The token must be stored before the launch hooks read it.
    SDKContext::shared().adjustId = adjustToken;
    FacebookLogin::shared().launchSetup(application, launchOptions);
    FacebookBridge::launchSetup(application, launchOptions);
    GoogleLogin::configure();
    platform::KeyboardManager::shared().setEnable(true);
}

bool SDKEntry::handleOpenURL(const std::any& application, const std::string& url, const Dictionary& options) {
    return FacebookLogin::shared().handleOpenURL(application, url, options);
}

void SDKEntry::initSDK(const std::string& customerId, const std::string& gameId, const std::string& loginUrl,
                       InitHandler handler) {
    auto& context = SDKContext::shared();
    context.GameID = gameId;
    context.customer_ID = customerId;
    context.loginUrl = loginUrl;
    context.isPortrait = isPortrait;
    // Activation retries on its own, so the game hears exactly once; the country list runs alongside and is
    // only stored.
    // The purchase helper observes the payment queue from the start, so payments left unfinished by an
    // earlier run are delivered and verified; kept records are sent once the server's addresses are known.
    PurchaseCoordinator::shared();
    ActivationService::activate([handler = std::move(handler)](const Dictionary& config) {
        if (platform::hasEntries(config)) PurchaseCoordinator::shared().resendKeptRecords();
        if (handler) handler(config, platform::hasEntries(config));
    });
    ActivationService::loadCountries();
}

void SDKEntry::reloginIfNeeded(const std::any& /*unused*/) {
    if (!KeychainStore::loadObject(kUserInforKey)) return;
    // The game is not told the outcome; a success has replaced the stored user by then.
    AccountService::autoLogin({});
}

void SDKEntry::initLog() {
    platform::systemLog("init success");
}
void SDKEntry::startLog() {
    platform::systemLog("start success");
}
void SDKEntry::chooseRoleLog() {
    platform::systemLog("chooseRole success");
}

}  // namespace corvane
