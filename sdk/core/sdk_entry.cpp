#include "Corvane/SDKEntry.h"

#include "platform/foundation/system_log.h"
#include "sdk/core/keychain_store.h"
#include "sdk/core/sdk_context.h"
#include "sdk/device/activation_service.h"

namespace corvane {

SDKEntry& SDKEntry::shared() {
    static SDKEntry* entry = new SDKEntry();
    return *entry;
}

void SDKEntry::appDidLaunch(const std::any& /*application*/, const Dictionary& /*launchOptions*/,
                            const std::string& adjustToken) {
    // The token must be stored before the launch hooks read it.
    SDKContext::shared().adjustId = adjustToken;
}

bool SDKEntry::handleOpenURL(const std::any& /*application*/, const std::string& url, const Dictionary& /*options*/) {
    // Only the Facebook kit's URLs are ours to hand on; every other URL is answered as handled.
    if (url.find("fb") == std::string::npos) return true;
    return false;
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
    ActivationService::activate([handler = std::move(handler)](const Dictionary& config) {
        if (handler) handler(config, platform::hasEntries(config));
    });
    ActivationService::loadCountries();
}

void SDKEntry::reloginIfNeeded(const std::any& /*unused*/) {
    if (!KeychainStore::loadObject(kUserInforKey)) return;
}

void SDKEntry::initLog() { platform::systemLog("init success"); }
void SDKEntry::startLog() { platform::systemLog("start success"); }
void SDKEntry::chooseRoleLog() { platform::systemLog("chooseRole success"); }

}  // namespace corvane
