#include "Corvane/SDKEntry.h"

#include "platform/foundation/system_log.h"
#include "platform/services/keyboard_manager.h"
#include "sdk/account/account_service.h"
#include "sdk/account/facebook_bridge.h"
#include "sdk/account/facebook_login.h"
#include "sdk/account/google_login.h"
#include "sdk/api/call_rules.h"
#include "sdk/api/credit_signal.h"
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
    if (auto error = api::threadProblem()) return api::refuse("appDidLaunch", *error);
    // The token must be stored before the launch hooks read it.
    SDKContext::shared().adjustId = adjustToken;
    FacebookLogin::shared().launchSetup(application, launchOptions);
    FacebookBridge::launchSetup(application, launchOptions);
    GoogleLogin::configure();
    platform::KeyboardManager::shared().setEnable(true);
}

bool SDKEntry::handleOpenURL(const std::any& application, const std::string& url, const Dictionary& options) {
    if (auto error = api::threadProblem()) {
        api::refuse("handleOpenURL", *error);
        return false;
    }
    return FacebookLogin::shared().handleOpenURL(application, url, options);
}

void SDKEntry::initSDK(const std::string& customerId, const std::string& gameId, const std::string& loginUrl,
                       InitHandler handler) {
    // A refused call stores nothing: an earlier accepted address stays, and none is invented.
    std::optional<Error> refusal = api::threadProblem();
    if (!refusal) refusal = api::activationAddressProblem(loginUrl);
    if (refusal) {
        api::refuse("initSDK", *refusal,
                    [handler, error = *refusal] { handler(Dictionary::object(), false, error); });
        return;
    }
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
        const bool success = platform::hasEntries(config);
        if (success) PurchaseCoordinator::shared().resendKeptRecords();
        handler(config, success, success ? Error() : ActivationService::lastFailure());
        // A credit that found no delegate before is delivered now, when the game is most likely listening.
        api::signalPendingCredits();
    });
    ActivationService::loadCountries();
}

void SDKEntry::reloginIfNeeded(const std::any& /*unused*/) {
    std::optional<Error> refusal = api::threadProblem();
    if (!refusal) refusal = api::initialisationProblem();
    if (refusal) return api::refuse("reloginIfNeeded", *refusal);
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
